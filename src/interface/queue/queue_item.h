#pragma once

// The rows of the transfer queue's lists: a tree of items whose row
// arithmetic serves virtual lists. Every item knows how many rows stand
// below it (all its descendants), and a row cache per item makes
// consecutive lookups below one item walk each child block once. Everything
// here runs on the GUI thread.

#include <wx/datetime.h>

#include <cstdint>
#include <utility>
#include <vector>

class TiXmlElement;

enum QueueItemType
{
    QueueItemType_Server = 0,
    QueueItemType_File = 1,
    QueueItemType_Folder = 2,
    QueueItemType_FolderScan = 3,
    QueueItemType_Status = 4
};

enum QueuePriority : unsigned char
{
    QueuePriority_lowest = 0,
    QueuePriority_low = 1,
    QueuePriority_normal = 2,
    QueuePriority_high = 3,
    QueuePriority_highest = 4,

    QueuePriority_count = 5
};

class CQueueItem
{
public:
    CQueueItem() = default;
    CQueueItem(const CQueueItem&) = delete;
    CQueueItem& operator=(const CQueueItem&) = delete;
    // Deletes every live child.
    virtual ~CQueueItem();

    virtual void SetPriority(QueuePriority priority);

    // The item becomes the last child; its parent is set to this item.
    virtual void AddChild(CQueueItem* item);

    // Removes `item` from anywhere below this item. A child of this item's
    // subtree that is left without children on the way is deleted too (this
    // item itself never is). False, changing nothing, when `item` is not
    // below this item.
    virtual bool RemoveChild(CQueueItem* item, bool destroy = true);

    // Deletes every child that may go now and keeps the others (an active
    // transfer is marked for removal instead). True when nothing is left,
    // so that the item itself may go.
    virtual bool TryRemoveAll();

    virtual void SaveItem(TiXmlElement* element) const {}

    virtual QueueItemType GetType() const = 0;

    // Without `rows`, the index-th child; with it, the item at that row
    // below this item (row 0 is the first child). Null when there is none.
    CQueueItem* ChildAt(int index, bool rows) const;
    // The number of children, or with `rows` of rows below this item.
    int ChildCount(bool rows) const;

    CQueueItem* TopLevelItem();
    const CQueueItem* TopLevelItem() const;
    // The item's row counted from its top-level item (0 for that item).
    int RowInTopLevel() const;

    CQueueItem* GetParent() const { return m_parent; }
    void SetParent(CQueueItem* parent) { m_parent = parent; }

    const wxDateTime& GetTime() const { return m_time; }
    void UpdateTime() { m_time = wxDateTime::Now(); }

    // The id of the item's row in the queue database, 0 when it has none.
    int64_t GetStoredId() const { return m_storedId; }
    void SetStoredId(int64_t id) { m_storedId = id; }

    // Removes many items at once: each child vector that loses items is
    // compacted once, so the cost follows the number of items, not their
    // number times the length of the vectors. Every item must have a
    // parent; items below another item of the batch go with it. As in
    // RemoveChild(), a parent that loses its last child is removed as well,
    // unless it is a top-level item.
    static void RemoveItems(const std::vector<CQueueItem*>& items, bool destroy = true);

protected:
    // Called before a child leaves this item, whether it is deleted or not.
    virtual void OnChildLeaving(CQueueItem* child) {}

    // Adds `delta` rows to this item and every ancestor; their row caches
    // are dropped.
    void ChangeDescendantCount(int delta);

    // Takes one child out of the child vector (without deleting it).
    void EraseChild(CQueueItem* child);

    int LiveChildCount() const { return static_cast<int>(m_children.size()) - m_frontGap; }

    CQueueItem* m_parent{};
    int m_descendantCount{};
    mutable int m_cachedUpTo{-1};
    // Per row below the item: first row of the child block that holds it,
    // and the position of that child among the live children.
    mutable std::vector<std::pair<int, int>> m_rowCache;
    wxDateTime m_time;
    std::vector<CQueueItem*> m_children;
    // Vacant slots at the front of m_children: removing one of the first
    // children moves the few in front of it instead of all behind it.
    int m_frontGap{};
    int64_t m_storedId{};

private:
    // Keeps the children for which `keep` answers true, in their order, and
    // deletes (or with `destroy` false, releases) the others; the rows of
    // this item and its ancestors follow.
    template<typename Keep>
    void CompactChildren(Keep keep, bool destroy);

    bool m_removeMark{};
    bool m_touchedMark{};
};

// The row on which a running transfer's status line is drawn.
class CStatusItem final : public CQueueItem
{
public:
    QueueItemType GetType() const override { return QueueItemType_Status; }
};
