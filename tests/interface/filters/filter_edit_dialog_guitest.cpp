// The filter editor on a real display: the condition rows (geometry,
// removing, type changes, following the dialog's width, the keyboard
// order), the check of the rows and what OK hands back, and the naming of
// new, copied and renamed filters with their refusals.

#include "interface/filters/filteredit.h"

#include "filter_dialogs_support.h"
#include "gtk_focus.h"

#include "interface/app/option_table.h"

#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <set>

namespace {

using namespace ks::test;

// Builds one condition from a type, an operator position and a UTF-8 value; the other condition
// fields keep their defaults, so size and date rows get their number or date only once the dialog
// parses the text.
CFilterCondition Condition(FilterType type, int op, const char* value)
{
    CFilterCondition condition;
    condition.type = type;
    condition.condition = op;
    condition.valueText = wxString::FromUTF8(value);
    return condition;
}

// Names a filter and moves the given conditions into it; the match type, case flag and
// file/directory flags stay at their defaults.
CFilter Filter(const char* name, std::vector<CFilterCondition> conditions)
{
    CFilter filter;
    filter.name = wxString::FromUTF8(name);
    filter.filters = std::move(conditions);
    return filter;
}

// A set with `filters` entries on each side, all equal to `enabled`; e.g. Set("Work", 3, false)
// gives local and remote {false, false, false}, one entry per filter handed to the dialog in the
// tests below.
CFilterSet Set(const char* name, size_t filters, bool enabled)
{
    CFilterSet set;
    set.name = wxString::FromUTF8(name);
    set.local.assign(filters, enabled);
    set.remote.assign(filters, enabled);
    return set;
}

using ks::test::HasGtkFocus;

// Drives the editor by looking up its controls by id and by sending the events a user's choice
// would raise, since setting a selection in code raises none.
class FilterEditGui : public FilterDialogsGui
{
protected:
    // The editor on `filters` (GUI thread); shown without a modal loop.
    CFilterEditDialog* Open(const std::vector<CFilter>& filters, const std::vector<CFilterSet>& sets)
    {
        // Created without a parent and without a modal loop; a failed Create is recorded, but the
        // pointer is still returned, and each test ends it with Destroy or delete.
        auto* dialog = new CFilterEditDialog;
        EXPECT_TRUE(dialog->Create(nullptr, filters, sets));
        return dialog;
    }

    // wxListBox::SetSelection raises no event, so a wxEVT_LISTBOX carrying the line is processed
    // by hand; only then does the dialog's handler load that filter's name and rows.
    static void SelectFilter(wxWindow* dialog, int line)
    {
        auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(ControlId("ID_FILTERS")));
        list->SetSelection(line);
        wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
        event.SetEventObject(list);
        event.SetInt(line);
        list->ProcessWindowEvent(event);
    }

    // Every line of the filter list, in list order, as UTF-8, for comparison with plain string
    // vectors.
    static std::vector<std::string> FilterLines(wxWindow* dialog)
    {
        std::vector<std::string> lines;
        auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(ControlId("ID_FILTERS")));
        for (unsigned int i = 0; i < list->GetCount(); ++i) {
            lines.push_back(list->GetString(i).utf8_string());
        }
        return lines;
    }

    // wxNOT_FOUND (-1) when no line is selected.
    static int SelectedLine(wxWindow* dialog)
    {
        return dynamic_cast<wxListBox*>(dialog->FindWindow(ControlId("ID_FILTERS")))->GetSelection();
    }

    // Checks `done` before each pump, so a condition that already holds pumps nothing; gives up
    // with false after 20 seconds of steady-clock time, so a layout that never settles fails the
    // assertion instead of hanging.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            PumpOnce();
        }
        return true;
    }

    // Only for text values: an attribute row's value is a choice, and the cast there yields null.
    static void SetValue(wxWindow* control, const char* text)
    {
        dynamic_cast<wxTextCtrl*>(control)->SetValue(wxString::FromUTF8(text));
    }

    // As in SelectFilter: SetSelection alone does not rebuild the row, so the wxEVT_CHOICE the
    // user's pick would raise is processed by hand.
    static void ChangeType(wxChoice* typeChoice, int selection)
    {
        typeChoice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, typeChoice->GetId());
        event.SetEventObject(typeChoice);
        event.SetInt(selection);
        typeChoice->ProcessWindowEvent(event);
    }
};

TEST_F(FilterEditGui, RowsStandAtTheirLinesAndFollowRemovalAndWidth)
{
    const std::vector<CFilter> filters{Filter("三行", {Condition(filter_name, 0, "a"),
                                                        Condition(filter_size, 3, "10"),
                                                        Condition(filter_attributes, 3, "0")})};
    // An empty set with one disabled entry, one for the single filter.
    CFilterEditDialog* dialog = Open(filters, {Set("", 1, false)});
    dialog->Show();
    SelectFilter(dialog, 0);
    Pump();

    ConditionRows rows(dialog);
    // Three condition rows and the "+" button below them.
    ASSERT_EQ(rows.rows.size(), 3u);
    ASSERT_TRUE(rows.add);
    // Line height is the type choice's height h plus 6, and each control sits 3 pixels into its
    // line; e.g. with h = 30, row 2 starts at y = 2 * 36 + 3 = 75 and "+" at 111.
    const int h = rows.Type(0)->GetSize().y;
    EXPECT_EQ(rows.list->GetLineHeight(), h + 6);
    // Three condition lines plus the line that holds "+".
    EXPECT_EQ(rows.list->GetLineCount(), 4);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(rows.Type(r)->GetPosition().y, static_cast<int>(r) * (h + 6) + 3) << r;
        EXPECT_EQ(rows.Type(r)->GetPosition().x, 5);
        // The type choice starts at x = 5, and the operator starts 10 pixels after the type's
        // width, leaving a 5-pixel gap between them.
        EXPECT_EQ(rows.Operator(r)->GetPosition().x, rows.Type(r)->GetSize().x + 10);
    }
    EXPECT_EQ(rows.add->GetPosition().y, 3 * (h + 6) + 3);
    // "+" shares the column of the "-" buttons.
    EXPECT_EQ(rows.add->GetPosition().x, rows.Remove(0)->GetPosition().x);
    // The size row carries the "bytes" label; the attribute row a set choice at "is unset".
    ASSERT_EQ(rows.rows[1].size(), 5u);
    // The size row has five controls instead of four; the unit label is its fourth.
    EXPECT_EQ(rows.rows[1][3]->GetLabel(), "bytes");
    EXPECT_EQ(dynamic_cast<wxChoice*>(rows.Value(2))->GetStringSelection(), "is unset");
    EXPECT_EQ(rows.Operator(2)->GetStringSelection(), "Hidden");

    Screenshot("Edit filters", "filter-edit-three-rows");

    // "-" of the middle row.
    const int thirdY = rows.Type(2)->GetPosition().y;
    // Removing row 1 moves the former third row up by exactly one line height.
    Click(rows.Remove(1));
    // The removal is awaited by pumping, and ConditionRows is built anew each time, because the
    // old controls may already be destroyed.
    ASSERT_TRUE(PumpUntil([&] { return ConditionRows(dialog).rows.size() == 2; }));
    ConditionRows after(dialog);
    EXPECT_EQ(after.Type(1)->GetPosition().y, thirdY - (h + 6));
    // The moved row keeps its attribute operator.
    EXPECT_EQ(after.Operator(1)->GetStringSelection(), "Hidden");
    EXPECT_EQ(after.add->GetPosition().y, 2 * (h + 6) + 3);
    EXPECT_EQ(after.list->GetLineCount(), 3);

    // A wider dialog moves every "-" and "+" and widens every value.
    std::vector<int> removeX;
    std::vector<int> valueWidth;
    for (size_t r = 0; r < after.rows.size(); ++r) {
        removeX.push_back(after.Remove(r)->GetPosition().x);
        valueWidth.push_back(after.Value(r)->GetSize().x);
    }
    const int addX = after.add->GetPosition().x;
    const int listWidth = after.list->GetClientSize().x;
    // The growth d is measured on the list's client width instead of being taken as 150, since the
    // sizers decide how much of the frame's growth reaches the list.
    dialog->SetSize(dialog->GetSize() + wxSize(150, 0));
    ASSERT_TRUE(PumpUntil([&] { return after.list->GetClientSize().x != listWidth; }));
    // One more pump lets the rows lay out after the list's new width is seen.
    Pump();
    const int d = after.list->GetClientSize().x - listWidth;
    ConditionRows wider(dialog);
    // Each value takes the whole growth d, and each "-" moves right by d.
    for (size_t r = 0; r < wider.rows.size(); ++r) {
        EXPECT_EQ(wider.Remove(r)->GetPosition().x, removeX[r] + d) << r;
        EXPECT_EQ(wider.Value(r)->GetSize().x, valueWidth[r] + d) << r;
    }
    EXPECT_EQ(wider.add->GetPosition().x, addX + d);

    // Removing the last rows leaves one default row.
    Click(wider.Remove(0));
    // After the size row goes, only the attribute row is left, and its value is a choice.
    ASSERT_TRUE(PumpUntil([&] { return ConditionRows(dialog).rows.size() == 1; }));
    ASSERT_TRUE(dynamic_cast<wxChoice*>(ConditionRows(dialog).Value(0))) << "the attribute row is left";
    // Removing the only row does not empty the list; the row is replaced by a default one. The
    // count stays 1, so the wait is for the value to turn into a text control.
    Click(ConditionRows(dialog).Remove(0));
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<wxTextCtrl*>(ConditionRows(dialog).Value(0)) != nullptr; }));
    ConditionRows last(dialog);
    ASSERT_EQ(last.rows.size(), 1u);
    EXPECT_EQ(last.Type(0)->GetStringSelection(), "Filename");
    EXPECT_EQ(last.Operator(0)->GetStringSelection(), "contains");
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(last.Value(0))->GetValue(), "");
    // With one row, "+" sits on the second line: h + 6 + 3.
    EXPECT_EQ(last.add->GetPosition().y, h + 6 + 3);

    dialog->Destroy();
}

TEST_F(FilterEditGui, TypeChangesKeepOrResetTheOperator)
{
    // Rule shown by the table: the operator position is kept when the new type offers that many
    // operators, and otherwise drops to position 0; e.g. size's "less than" (3) becomes date's
    // "after" (3), while permission operator 8 becomes "contains".
    struct Case
    {
        FilterType oldType;
        int oldOperator;
        int newType;  // position among the offered types
        const char* shown;
    };
    // A permission condition is present, so all six types are offered:
    // Filename, Filesize, Attribute, Permission, Path, Date.
    const Case cases[] = {
        {filter_permissions, 8, 0, "contains"},  // "world executable" is beyond the text operators
        {filter_name, 4, 1, "greater than"},     // "matches regex"
        {filter_size, 3, 5, "after"},            // "less than" stays operator 3
        {filter_name, 5, 2, "System"},           // "does not contain" stays 5
        {filter_date, 2, 3, "owner executable"},
        {filter_attributes, 5, 4, "does not contain"},
    };
    std::vector<CFilterCondition> conditions;
    for (const Case& c : cases) {
        // Every row starts at operator 0; the user then picks the old operator.
        conditions.push_back(Condition(c.oldType, 0, c.oldType == filter_date ? "2010-07-18" : "1"));
    }
    CFilterEditDialog* dialog = Open({Filter("types", conditions)}, {Set("", 1, false)});
    dialog->Show();
    SelectFilter(dialog, 0);
    Pump();

    ConditionRows rows(dialog);
    ASSERT_EQ(rows.rows.size(), std::size(cases));
    // Six types are offered only because a permission condition is present.
    ASSERT_EQ(rows.Type(0)->GetCount(), 6u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // SetSelection on the operator raises no event, so the old operator is simply what the
        // choice shows when the type changes; the rows are fetched again for each change, since a
        // type change may rebuild that row's controls.
        rows.Operator(i)->SetSelection(cases[i].oldOperator);
        ChangeType(ConditionRows(dialog).Type(i), cases[i].newType);
    }
    Pump();
    ConditionRows changed(dialog);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(changed.Type(i)->GetSelection(), cases[i].newType) << i;
        EXPECT_EQ(changed.Operator(i)->GetStringSelection(), cases[i].shown) << i;
    }
    // The typed value stays when the row keeps a text value.
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(changed.Value(1))->GetValue(), "1");
    EXPECT_TRUE(dynamic_cast<wxChoice*>(changed.Value(3))) << "an attribute row chooses is set / is unset";
    dialog->Destroy();
}

TEST_F(FilterEditGui, OkChecksTheRowsAndHandsBackTheUsableOnes)
{
    struct Row
    {
        // Positions among the offered types; with no permission condition, Permission is not
        // offered, so 3 is Path and 4 is Date.
        int type;  // Filename, Filesize, Attribute, Path, Date
        const char* value;
    };
    struct Case
    {
        std::vector<Row> rows;
        const char* message;  // "" when OK closes the dialog
        int badRow;
    };
    // Refusals cover an empty value, sizes with letters, a minus sign or nothing, and a date
    // without a day; the last case passes with a leading space before the size and the attribute
    // value left untouched (null).
    const Case cases[] = {
        {{{0, "x"}, {0, ""}}, "At least one filter condition is incomplete", 1},
        {{{1, "12ab"}}, "Invalid size in condition", 0},
        {{{1, "-5"}}, "Invalid size in condition", 0},
        {{{1, ""}}, "Invalid size in condition", 0},
        {{{0, "a"}, {4, "2010-7"}}, "Please enter a date of the form YYYY-MM-DD such as for example 2010-07-18.", 1},
        {{{0, "*.报告"}, {1, " 12"}, {2, nullptr}, {3, "/pub"}, {4, "2010-07-18"}}, "", -1},
    };
    for (const Case& c : cases) {
        // boxes_ collects the message boxes shown; it is cleared per case so each case counts only
        // its own.
        boxes_.boxes.clear();
        CFilterEditDialog dialog;
        // A fresh dialog per case, holding one filter "f" that has no conditions, so it opens with
        // one default row; "+" is clicked once for each further row.
        ASSERT_TRUE(dialog.Create(nullptr, {Filter("f", {})}, {Set("", 1, true)}));
        // The dialog runs modally while the steps are sent to the GUI thread one AskGui at a time;
        // anything other than "" in `failure` fails the case.
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            AskGui<bool>([&] {
                SelectFilter(&dialog, 0);
                for (size_t r = 1; r < c.rows.size(); ++r) {
                    Click(ConditionRows(&dialog).add);
                }
                return true;
            });
            // Types are changed before values are typed, because a type change can replace the
            // value control and lose the text.
            AskGui<bool>([&] {
                for (size_t r = 0; r < c.rows.size(); ++r) {
                    ChangeType(ConditionRows(&dialog).Type(r), c.rows[r].type);
                }
                ConditionRows rows(&dialog);
                for (size_t r = 0; r < c.rows.size(); ++r) {
                    if (c.rows[r].value) {
                        SetValue(rows.Value(r), c.rows[r].value);
                    }
                }
                Press(&dialog, "wxID_OK");
                return true;
            });
            // On a refusal the dialog stays modal, only the bad row is selected in the row list,
            // and focus is on that row's value.
            if (*c.message) {
                AskGui<bool>([&] {
                    EXPECT_TRUE(dialog.IsModal());
                    ConditionRows rows(&dialog);
                    EXPECT_EQ(rows.list->GetSelection(), std::set<int>{c.badRow});
                    EXPECT_EQ(wxWindow::FindFocus(), rows.Value(c.badRow));
                    dialog.Refresh();
                    dialog.Update();
                    return true;
                });
                // Only the bad-date case is photographed.
                if (c.rows.size() > 1 && c.rows[1].type == 4) {
                    Screenshot("Edit filters", "filter-edit-bad-date");
                }
                AskGui<bool>([&] {
                    // OK was refused, so the dialog is closed with Cancel.
                    dialog.EndModal(wxID_CANCEL);
                    return true;
                });
            }
        });
        ASSERT_EQ(failure, "");
        if (*c.message) {
            ASSERT_EQ(boxes_.boxes.size(), 1u) << c.message;
            EXPECT_EQ(boxes_.boxes[0].caption, "Filter validation failed");
            EXPECT_EQ(boxes_.boxes[0].text, c.message);
            // The refusal is shown with the error icon.
            EXPECT_TRUE(boxes_.boxes[0].style & wxICON_ERROR);
            continue;
        }
        EXPECT_TRUE(boxes_.boxes.empty());
        const CFilter& f = dialog.GetFilters().at(0);
        // All five rows are handed back; " 12" is parsed to the number 12.
        ASSERT_EQ(f.filters.size(), 5u);
        EXPECT_EQ(f.filters[0].type, filter_name);
        EXPECT_EQ(f.filters[0].valueText, wxString::FromUTF8("*.报告"));
        EXPECT_EQ(f.filters[1].type, filter_size);
        EXPECT_EQ(f.filters[1].number, 12);
        EXPECT_EQ(f.filters[2].type, filter_attributes);
        // The untouched attribute row hands back "1".
        EXPECT_EQ(f.filters[2].valueText, "1");
        EXPECT_EQ(f.filters[3].type, filter_path);
        EXPECT_EQ(f.filters[4].type, filter_date);
        EXPECT_TRUE(f.filters[4].date.IsValid());
        // The attribute condition makes the filter local-only: its remote entry goes.
        EXPECT_EQ(Bits(dialog.GetFilterSets()[0].remote), "0");
        EXPECT_EQ(Bits(dialog.GetFilterSets()[0].local), "1");
    }
}

TEST_F(FilterEditGui, NamesOfNewCopiedAndRenamedFiltersAndTheirRefusals)
{
    // "New filter" and "New filter (2)" exist, so a new filter's proposal is "New filter (3)".
    const std::vector<CFilter> filters{Filter("New filter", {Condition(filter_name, 0, "a")}),
                                       Filter("New filter (2)", {Condition(filter_name, 0, "b")}),
                                       Filter("Temporary", {Condition(filter_name, 2, "~")})};
    // Two sets with three entries each, so that new and copied filters must get an entry in both.
    CFilterEditDialog* dialog = Open(filters, {Set("", 3, true), Set("Work", 3, false)});
    dialog->Show();
    Pump();

    struct Step
    {
        int select;              // line to select first, -1 none
        const char* button;
        const char* proposal;    // the prompt's initial text
        const char* answer;      // null: Cancel
        const char* box;         // the refusal's caption, "" none
        std::vector<std::string> lines;
    };
    // Steps: a cancelled prompt, an empty name, clashes that ignore case (also a rename to its own
    // name in another case), a rename that passes, and copies; a copy of "New filter (2)" proposes
    // "New filter (2) (2)".
    const std::vector<std::string> three{"New filter", "New filter (2)", "Temporary"};
    const Step steps[] = {
        {-1, "ID_NEW", "New filter (3)", nullptr, "", three},
        {-1, "ID_NEW", "New filter (3)", "", "Cannot create new filter", three},
        {-1, "ID_NEW", "New filter (3)", "TEMPORARY", "Filter name already exists", three},
        {2, "ID_RENAME", "Temporary", "temporary", "Filter name already exists", three},
        {2, "ID_RENAME", "Temporary", "", "Empty name", three},
        {2, "ID_RENAME", "Temporary", "临时文件", "", {"New filter", "New filter (2)", "临时文件"}},
        {0, "ID_COPY", "New filter (3)", "", "Empty name", {"New filter", "New filter (2)", "临时文件"}},
        {0, "ID_COPY", "New filter (3)", "new filter (2)", "Filter name already exists",
         {"New filter", "New filter (2)", "临时文件"}},
        {1, "ID_COPY", "New filter (2) (2)", "副本", "", {"New filter", "New filter (2)", "临时文件", "副本"}},
    };
    // Each step may select a line, then presses a button, answers the name prompt, and checks the
    // list and any refusal box.
    for (const Step& step : steps) {
        boxes_.boxes.clear();
        if (step.select >= 0) {
            SelectFilter(dialog, step.select);
        }
        // PressAndAnswer returns the prompt's initial text, which is compared with the proposal.
        EXPECT_EQ(PressAndAnswer(dialog, step.button, step.answer), step.proposal) << step.button;
        Pump();
        EXPECT_EQ(FilterLines(dialog), step.lines) << step.button << " " << (step.answer ? step.answer : "Cancel");
        if (*step.box) {
            ASSERT_EQ(boxes_.boxes.size(), 1u) << step.box;
            EXPECT_EQ(boxes_.boxes[0].caption, step.box);
        }
        else {
            // gtest evaluates the streamed message only when the check fails, which is only when a
            // box exists, so boxes_[0] is read only then.
            EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
        }
    }

    // The renamed filter keeps its new name after another one was shown; the
    // copy shows its conditions, and every set got a cleared entry for it.
    EXPECT_EQ(SelectedLine(dialog), 3);
    EXPECT_EQ(XRCCTRL(*dialog, "ID_NAME", wxTextCtrl)->GetValue(), wxString::FromUTF8("副本"));
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(ConditionRows(dialog).Value(0))->GetValue(), "b");
    SelectFilter(dialog, 2);
    EXPECT_EQ(XRCCTRL(*dialog, "ID_NAME", wxTextCtrl)->GetValue(), wxString::FromUTF8("临时文件"));

    // A shown filter with an empty row cannot be left.
    SetValue(ConditionRows(dialog).Value(0), "");
    boxes_.boxes.clear();
    SelectFilter(dialog, 0);
    EXPECT_EQ(SelectedLine(dialog), 2);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Filter validation failed");
    EXPECT_EQ(boxes_.boxes[0].text, "At least one filter condition is incomplete");
    // Nor one whose name was emptied or clashes.
    SetValue(ConditionRows(dialog).Value(0), "~");
    // An empty name gives "Need to enter filter name", and "NEW FILTER" clashes with "New filter"
    // regardless of case.
    for (const char* name : {"", "NEW FILTER"}) {
        XRCCTRL(*dialog, "ID_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8(name));
        boxes_.boxes.clear();
        SelectFilter(dialog, 0);
        EXPECT_EQ(SelectedLine(dialog), 2);
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, *name ? "Filter name already exists" : "Need to enter filter name");
    }
    dialog->Destroy();
}

TEST_F(FilterEditGui, DeletingAFilterDropsItsEntryFromEverySet)
{
    std::vector<CFilter> filters;
    for (const char* name : {"零", "一", "二", "三", "四"}) {
        filters.push_back(Filter(name, {Condition(filter_name, 0, name)}));
    }
    std::vector<CFilterSet> sets{Set("", 5, false), Set("A", 5, false), Set("B", 5, false)};
    // Deleting filter 2 drops the third entry of every set; e.g. set 0's local {1,0,1,0,1} becomes
    // "1001" and its remote {0,1,1,1,0} becomes "0110".
    sets[0].local = {true, false, true, false, true};
    sets[0].remote = {false, true, true, true, false};
    sets[1].local = {false, false, true, true, false};
    sets[1].remote = {true, true, false, false, true};
    sets[2].local = {true, true, true, false, false};
    sets[2].remote = {false, false, false, true, true};

    CFilterEditDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, filters, sets));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        AskGui<bool>([&] {
            SelectFilter(&dialog, 2);
            Press(&dialog, "ID_DELETE");
            EXPECT_EQ(FilterLines(&dialog), (std::vector<std::string>{"零", "一", "三", "四"}));
            // Once the shown filter is deleted, no filter is shown, so the row list and the files
            // option are disabled.
            EXPECT_FALSE(ConditionRows(&dialog).list->IsEnabled());
            EXPECT_FALSE(dialog.FindWindow(ControlId("ID_FILES"))->IsEnabled());
            Press(&dialog, "wxID_OK");
            return true;
        });
    });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(dialog.GetFilters().size(), 4u);
    const char* const expected[3][2] = {{"1001", "0110"}, {"0010", "1101"}, {"1100", "0011"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bits(dialog.GetFilterSets()[i].local), expected[i][0]) << i;
        EXPECT_EQ(Bits(dialog.GetFilterSets()[i].remote), expected[i][1]) << i;
    }
}

TEST_F(FilterEditGui, OkClearsTheRemoteEntriesOfLocalOnlyFilters)
{
    // Filter 1 has an attribute condition and filter 2 a permission condition; after OK both lose
    // their remote entries in every set, giving remote "100" and local "111".
    const std::vector<CFilter> filters{Filter("名称", {Condition(filter_name, 0, "a")}),
                                       Filter("隐藏", {Condition(filter_attributes, 3, "1")}),
                                       Filter("Mode", {Condition(filter_permissions, 8, "1")})};
    CFilterEditDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, filters, {Set("", 3, true), Set("全部", 3, true)}));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        AskGui<bool>([&] {
            // Permission conditions present: all six types are offered.
            SelectFilter(&dialog, 2);
            EXPECT_EQ(ConditionRows(&dialog).Type(0)->GetCount(), 6u);
            // A permission row opens with Permission as its type.
            EXPECT_EQ(ConditionRows(&dialog).Type(0)->GetStringSelection(), "Permission");
            // Drawn now, before the photograph.
            dialog.Refresh();
            dialog.Update();
            return true;
        });
        Screenshot("Edit filters", "filter-edit-permission");
        AskGui<bool>([&] {
            Press(&dialog, "wxID_OK");
            return true;
        });
    });
    ASSERT_EQ(failure, "");
    for (const CFilterSet& set : dialog.GetFilterSets()) {
        EXPECT_EQ(Bits(set.local), "111");
        EXPECT_EQ(Bits(set.remote), "100");
    }
}

TEST_F(FilterEditGui, TabAndShiftTabWalkTheRowsAndLeaveThem)
{
    const std::vector<CFilter> filters{
        Filter("keys", {Condition(filter_name, 0, "a"), Condition(filter_attributes, 0, "1")})};
    CFilterEditDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, filters, {Set("", 1, false)}));

    // The focused control as "row:part", "+" for the add button, "match
    // type" or "other" (GTK's own focus: a choice's is not always seen by
    // FindFocus).
    auto focused = [&dialog] {
        // The check runs on the GUI thread, and the label is returned to the test thread.
        return AskGui<std::string>([&dialog] {
            ConditionRows rows(&dialog);
            if (HasGtkFocus(rows.add)) {
                return std::string("+");
            }
            static const char* const parts[] = {"type", "op", "value", "-"};
            for (size_t r = 0; r < rows.rows.size(); ++r) {
                const std::vector<wxWindow*> controls{rows.Type(r), rows.Operator(r), rows.Value(r), rows.Remove(r)};
                for (size_t p = 0; p < controls.size(); ++p) {
                    if (HasGtkFocus(controls[p])) {
                        return std::to_string(r) + ":" + parts[p];
                    }
                }
            }
            return std::string(HasGtkFocus(dialog.FindWindow(ControlId("ID_MATCHTYPE"))) ? "match type" : "other");
        });
    };
    auto waitFocus = [&](const std::string& expected) {
        // Up to 2000 round trips to the GUI thread; the last reading is returned, so a wrong focus
        // shows up in the EXPECT.
        for (int i = 0; i < 2000; ++i) {
            if (focused() == expected) {
                return expected;
            }
        }
        return focused();
    };

    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        AskGui<bool>([&] {
            SelectFilter(&dialog, 0);
            ConditionRows(&dialog).Type(0)->SetFocus();
            return true;
        });
        ASSERT_EQ(waitFocus("0:type"), "0:type");
        // Forward order: type, operator, value and "-" of each row, then "+", then out of the
        // rows.
        for (const char* next : {"0:op", "0:value", "0:-", "1:type", "1:op", "1:value", "1:-", "+", "other"}) {
            GuiSession::Get().Display().Key("Tab");
            EXPECT_EQ(waitFocus(next), next);
        }
        AskGui<bool>([&] {
            ConditionRows(&dialog).add->SetFocus();
            return true;
        });
        ASSERT_EQ(waitFocus("+"), "+");
        for (const char* next :
             {"1:-", "1:value", "1:op", "1:type", "0:-", "0:value", "0:op", "0:type", "match type"}) {
            GuiSession::Get().Display().Key("shift+Tab");
            EXPECT_EQ(waitFocus(next), next);
        }
        AskGui<bool>([&] {
            dialog.EndModal(wxID_CANCEL);
            return true;
        });
    });
    ASSERT_EQ(failure, "");
}

TEST_F(FilterEditGui, OpensAt750By500FirstThenAtTheSizeItStoredOnClosing)
{
    const std::vector<CFilter> filters{Filter("a", {Condition(filter_name, 0, "a")})};
    CFilterEditDialog* first = Open(filters, {Set("", 1, false)});
    first->Show();
    // The first opening uses a client size of 750x500.
    ASSERT_TRUE(PumpUntil([first] { return first->GetClientSize() == wxSize(750, 500); }))
        << first->GetClientSize().x << "x" << first->GetClientSize().y;
    first->SetClientSize(wxSize(820, 560));
    ASSERT_TRUE(PumpUntil([first] { return first->GetClientSize() == wxSize(820, 560); }));
    // Deleting the dialog leaves OPTION_FILTEREDIT_SIZE set; the next dialog opens at that stored
    // size.
    delete first;
    ASSERT_FALSE(COptions::Get()->GetStringOption(OPTION_FILTEREDIT_SIZE).empty());

    CFilterEditDialog* second = Open(filters, {Set("", 1, false)});
    second->Show();
    EXPECT_TRUE(PumpUntil([second] { return second->GetClientSize() == wxSize(820, 560); }))
        << second->GetClientSize().x << "x" << second->GetClientSize().y;
    second->Destroy();
}

}  // namespace
