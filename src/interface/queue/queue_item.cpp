/*
 * Keeps the queue tree's bookkeeping. Children sit in a vector whose first m_frontGap slots are
 * vacant, and each item's row count is pushed up to all ancestors whenever children come or go.
 * Any such change drops the row caches along that chain, and ChildAt rebuilds a cache lazily,
 * block by block, as rows are looked up. Single removals go through EraseChild. Batch removals go
 * through CompactChildren, which removes rows with one count update per parent.
 */
#include "interface/queue/queue_item.h"

#include <algorithm>
#include <cassert>
#include <map>

CQueueItem::~CQueueItem()
{
    // Slots before m_frontGap are vacant, so each loop over children starts there.
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        delete m_children[i];
    }
}

void CQueueItem::SetPriority(QueuePriority priority)
{
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        m_children[i]->SetPriority(priority);
    }
}

void CQueueItem::AddChild(CQueueItem* item)
{
    // The vacant front slots are dropped before appending, so live positions again start at slot
    // 0.
    if (m_frontGap) {
        m_children.erase(m_children.begin(), m_children.begin() + m_frontGap);
        m_frontGap = 0;
    }
    m_children.push_back(item);
    item->m_parent = this;
    // A child that carries 3 rows below it adds 4 rows (itself plus those 3) to this item and to
    // each ancestor.
    ChangeDescendantCount(item->m_descendantCount + 1);
}

void CQueueItem::ChangeDescendantCount(int delta)
{
    for (CQueueItem* item = this; item; item = item->m_parent) {
        item->m_descendantCount += delta;
        // Any change in rows shifts the row positions below, so every cache on the way up becomes
        // invalid.
        item->m_cachedUpTo = -1;
    }
}

void CQueueItem::EraseChild(CQueueItem* child)
{
    const auto begin = m_children.begin() + m_frontGap;
    const auto it = std::find(begin, m_children.end(), child);
    assert(it != m_children.end());
    if (it == m_children.end()) {
        return;
    }
    OnChildLeaving(child);
    // For one of the first 11 live children, the children in front of it shift one slot back and
    // the gap grows. Example: removing live position 2 moves positions 0 and 1 into the slots of 1
    // and 2 and empties the first live slot.
    if (it - begin <= 10) {
        std::move_backward(begin, it, it + 1);
        *begin = nullptr;
        ++m_frontGap;
    }
    else {
        // Children further back are removed by an ordinary erase.
        m_children.erase(it);
    }
    child->m_parent = nullptr;
    ChangeDescendantCount(-(child->m_descendantCount + 1));
}

bool CQueueItem::RemoveChild(CQueueItem* item, bool destroy)
{
    if (!item || item == this) {
        return false;
    }
    CQueueItem* parent = item->m_parent;
    // Climbing from the item's parent must reach this item; reaching null means the item is not
    // below it, and nothing has been changed yet.
    for (CQueueItem* up = parent; up != this; up = up->m_parent) {
        if (!up) {
            return false;
        }
    }

    parent->EraseChild(item);
    if (destroy) {
        delete item;
    }
    // Intermediate items left without children go as well.
    while (parent != this && parent->LiveChildCount() == 0) {
        CQueueItem* up = parent->m_parent;
        up->EraseChild(parent);
        delete parent;
        parent = up;
    }
    return true;
}

template<typename Keep>
void CQueueItem::CompactChildren(Keep keep, bool destroy)
{
    // The removed rows are summed and applied once at the end, instead of once per child.
    int delta = 0;
    size_t kept = 0;
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        CQueueItem* child = m_children[i];
        if (keep(child)) {
            m_children[kept++] = child;
            continue;
        }
        OnChildLeaving(child);
        delta -= child->m_descendantCount + 1;
        child->m_parent = nullptr;
        if (destroy) {
            delete child;
        }
    }
    m_children.resize(kept);
    m_frontGap = 0;
    ChangeDescendantCount(delta);
}

bool CQueueItem::TryRemoveAll()
{
    // A child stays when its own TryRemoveAll reports that something below it remains, so the
    // recursion empties the deepest levels first.
    CompactChildren([](CQueueItem* child) { return !child->TryRemoveAll(); }, true);
    return m_children.empty();
}

void CQueueItem::RemoveItems(const std::vector<CQueueItem*>& items, bool destroy)
{
    // The parents to compact, deepest first: a parent's compaction must run
    // before the parent itself leaves with its own parent's.
    std::map<int, std::vector<CQueueItem*>, std::greater<int>> byDepth;
    auto depthOf = [](const CQueueItem* item) {
        int depth = 0;
        for (const CQueueItem* up = item->m_parent; up; up = up->m_parent) {
            ++depth;
        }
        return depth;
    };
    auto touch = [&](CQueueItem* parent) {
        if (!parent->m_touchedMark) {
            parent->m_touchedMark = true;
            byDepth[depthOf(parent)].push_back(parent);
        }
    };

    for (CQueueItem* item : items) {
        // Null items, items without a parent and items already marked (duplicates in the batch)
        // are skipped.
        if (item && item->m_parent && !item->m_removeMark) {
            item->m_removeMark = true;
            touch(item->m_parent);
        }
    }

    // The map is ordered by greater depth, so begin() is always the deepest level still pending.
    while (!byDepth.empty()) {
        const auto deepest = byDepth.begin();
        // The vector is taken out before its entry is erased; touch() only adds parents one level
        // shallower, under a different key.
        std::vector<CQueueItem*> parents = std::move(deepest->second);
        byDepth.erase(deepest);
        for (CQueueItem* parent : parents) {
            // Clearing the mark lets this parent be touched again in a later round.
            parent->m_touchedMark = false;
            // A child that goes with this parent was compacted already; a
            // marked parent is deleted with its remaining subtree.
            parent->CompactChildren(
                [destroy](CQueueItem* child) {
                    if (!child->m_removeMark) {
                        return true;
                    }
                    child->m_removeMark = false;
                    return false;
                },
                destroy);
            // A parent emptied here is marked, and its own parent is queued one level up. Example:
            // removing a folder's only file empties the folder, and the next round compacts the
            // folder out of the server item. Top-level items have no parent and stay.
            if (parent->m_parent && !parent->m_removeMark && parent->LiveChildCount() == 0) {
                parent->m_removeMark = true;
                touch(parent->m_parent);
            }
        }
    }
}

CQueueItem* CQueueItem::ChildAt(int index, bool rows) const
{
    if (index < 0) {
        return nullptr;
    }
    if (!rows) {
        // Without rows, the index is a live position, offset past the vacant front slots.
        return index < LiveChildCount() ? m_children[m_frontGap + index] : nullptr;
    }

    const CQueueItem* item = this;
    int row = index;
    for (;;) {
        // Rows run from 0 to the descendant count minus 1; anything past that is null.
        if (row >= item->m_descendantCount) {
            return nullptr;
        }
        // Cached rows name their child block directly. When the row is not the child's own first
        // row, the search continues inside that child with row - (first + 1). Example: A has 2
        // rows below it, then comes B. Row 2 lies in A's block (first 0), so the search looks for
        // row 1 inside A, which is A's second row.
        if (row <= item->m_cachedUpTo) {
            const auto [first, position] = item->m_rowCache[row];
            CQueueItem* child = item->m_children[item->m_frontGap + position];
            if (row == first) {
                return child;
            }
            row -= first + 1;
            item = child;
            continue;
        }

        int first = 0;
        int position = 0;
        // A new cache is sized to this item's rows. Otherwise the scan resumes just after the last
        // fully cached block.
        if (item->m_cachedUpTo < 0) {
            item->m_rowCache.resize(item->m_descendantCount);
        }
        else {
            first = item->m_cachedUpTo + 1;
            position = item->m_rowCache[item->m_cachedUpTo].second + 1;
        }
        const int live = item->LiveChildCount();
        const CQueueItem* next = nullptr;
        for (; position < live; ++position) {
            CQueueItem* child = item->m_children[item->m_frontGap + position];
            const int d = child->m_descendantCount;
            if (row == first) {
                return child;
            }
            if (row - first <= d) {
                row -= first + 1;
                next = child;
                break;
            }
            // Only blocks passed over completely are cached, so m_cachedUpTo always ends on a
            // block boundary. The block that holds the target row is not cached.
            std::fill(item->m_rowCache.begin() + first, item->m_rowCache.begin() + first + d + 1,
                      std::make_pair(first, position));
            item->m_cachedUpTo = first + d;
            first += d + 1;
        }
        if (!next) {
            return nullptr;
        }
        item = next;
    }
}

int CQueueItem::ChildCount(bool rows) const
{
    return rows ? m_descendantCount : LiveChildCount();
}

CQueueItem* CQueueItem::TopLevelItem()
{
    CQueueItem* item = this;
    while (item->m_parent) {
        item = item->m_parent;
    }
    return item;
}

const CQueueItem* CQueueItem::TopLevelItem() const
{
    return const_cast<CQueueItem*>(this)->TopLevelItem();
}

int CQueueItem::RowInTopLevel() const
{
    // Each level adds 1 for the parent's own row, plus the rows of the siblings in front. Example:
    // being the second child of a top-level item whose first child has 2 rows below it gives 1 + 3
    // = 4.
    int row = 0;
    for (const CQueueItem* item = this; item->m_parent; item = item->m_parent) {
        const CQueueItem* parent = item->m_parent;
        ++row;
        for (int i = parent->m_frontGap; parent->m_children[i] != item; ++i) {
            row += parent->m_children[i]->m_descendantCount + 1;
        }
    }
    return row;
}
