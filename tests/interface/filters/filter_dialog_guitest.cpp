// The filter dialog on a real display: the ticks of the sets, changes
// turning a named set into the custom set, local-only filters on the
// remote side, Shift mirroring, saving, renaming and deleting sets, and OK
// and Apply writing "filters.xml" and telling every tab, with Cancel
// keeping what Apply applied.

#include "interface/filters/filter_dialog.h"
#include "interface/filters/filteredit.h"

#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"

#include "filter_dialogs_support.h"

#include <tinyxml.h>

#include <wx/textctrl.h>

namespace {

using namespace ks::test;

// The store's state as the tests compare it.
class StoreView final : public CFilterManager
{
public:
    // The manager's globals are read through this derived class, so the tests see what the dialog
    // stored without any other accessor.
    static std::vector<std::string> FilterNames()
    {
        std::vector<std::string> names;
        for (const CFilter& filter : m_globalFilters) {
            names.push_back(filter.name.utf8_string());
        }
        return names;
    }
    static const std::vector<CFilterSet>& Sets() { return m_globalFilterSets; }
    // An index into Sets(); in these tests 0 is always the custom set.
    static unsigned int Current() { return m_globalCurrentFilterSet; }
};

// Each set of a "filters.xml" as "name:local/remote"; the filter names.
struct FileContents
{
    // Filter names in file order.
    std::vector<std::string> filters;
    // Sets without a Name element appear with nothing before the colon, as ":10100/10000".
    std::vector<std::string> sets;
    std::string current;
};

// An unreadable file gives empty contents; a loaded one must have Filters, Sets and, for each
// Item, Local and Remote, since they are used without checks.
FileContents ReadFiltersFile(const std::string& path)
{
    FileContents contents;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        return contents;
    }
    TiXmlElement* root = document.RootElement();
    for (TiXmlElement* f = root->FirstChildElement("Filters")->FirstChildElement("Filter"); f;
         f = f->NextSiblingElement("Filter")) {
        contents.filters.emplace_back(f->FirstChildElement("Name")->GetText());
    }
    TiXmlElement* sets = root->FirstChildElement("Sets");
    // Kept as text, so the tests compare "0" or "1".
    contents.current = sets->Attribute("Current");
    for (TiXmlElement* s = sets->FirstChildElement("Set"); s; s = s->NextSiblingElement("Set")) {
        std::string local;
        std::string remote;
        // Each item's one-character Local and Remote text is appended, so the five items of "Work"
        // give "Work:01010/01011".
        for (TiXmlElement* i = s->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item")) {
            local += i->FirstChildElement("Local")->GetText();
            remote += i->FirstChildElement("Remote")->GetText();
        }
        TiXmlElement* name = s->FirstChildElement("Name");
        contents.sets.push_back(std::string(name && name->GetText() ? name->GetText() : "") + ":" + local + "/" +
                                remote);
    }
    return contents;
}

// Counts the filter notifications each tab hears.
class ApplyFilterListener final : public CStateEventHandler
{
public:
    // Registers as soon as it is built, so it must exist before the dialog applies anything.
    ApplyFilterListener() : CStateEventHandler(nullptr)
    {
        CContextManager::Get()->RegisterHandler(this, STATECHANGE_APPLYFILTER, false, false);
    }
    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                       const void*) override
    {
        if (notification == STATECHANGE_APPLYFILTER) {
            // Records which tab heard it, so the order and number of notifications can be
            // compared.
            heard.push_back(state);
        }
    }
    std::vector<CState*> heard;
};

class FilterDialogGui : public FilterDialogsGui
{
protected:
    // Pumping lets the shown dialog handle its pending events before the test inspects it.
    CFilterDialog* Open()
    {
        auto* dialog = new CFilterDialog;
        EXPECT_TRUE(dialog->Create(nullptr));
        dialog->Show();
        Pump();
        return dialog;
    }

    static std::string Shown(wxWindow* dialog)
    {
        auto* sets = dynamic_cast<wxChoice*>(dialog->FindWindow(ControlId("ID_SETS")));
        return std::to_string(sets->GetSelection()) + " " + Ticks(dialog, true) + "/" + Ticks(dialog, false);
    }
};

TEST_F(FilterDialogGui, SetsSwitchTheTicksAndChangesBecomeTheCustomSet)
{
    CFilterDialog* dialog = Open();
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"), (std::vector<std::string>{"<Custom filter set>", "Work", "照片"}));
    // Straight from the starting file: the custom set is current with 10100 locally and 10000
    // remotely.
    EXPECT_EQ(Shown(dialog), "0 10100/10000");
    // Rename and Delete stay disabled while the custom set, index 0, is chosen.
    EXPECT_FALSE(dialog->FindWindow(ControlId("ID_RENAMESET"))->IsEnabled());
    EXPECT_FALSE(dialog->FindWindow(ControlId("ID_DELETESET"))->IsEnabled());
    Screenshot("Directory listing filters", "filter-dialog");

    Choose(dialog, "ID_SETS", 1);
    // Choosing "Work" loads its stored ticks into both lists and enables Rename and Delete.
    EXPECT_EQ(Shown(dialog), "1 01010/01011");
    EXPECT_TRUE(dialog->FindWindow(ControlId("ID_RENAMESET"))->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(ControlId("ID_DELETESET"))->IsEnabled());
    // The local-only filter stays clear on the remote side whatever the set says.
    Choose(dialog, "ID_SETS", 2);
    EXPECT_EQ(Shown(dialog), "2 11111/11011");

    Tick(dialog, true, 4, false);
    EXPECT_EQ(Shown(dialog), "0 11110/11011");
    EXPECT_FALSE(dialog->FindWindow(ControlId("ID_DELETESET"))->IsEnabled());
    Choose(dialog, "ID_SETS", 2);
    EXPECT_EQ(Shown(dialog), "2 11111/11011") << "the named set keeps its choices";
    Choose(dialog, "ID_SETS", 0);
    EXPECT_EQ(Shown(dialog), "0 11110/11011");

    // Buttons that change every line also leave the named set.
    Choose(dialog, "ID_SETS", 1);
    Press(dialog, "ID_REMOTE_ENABLEALL");
    EXPECT_EQ(Shown(dialog), "0 01010/11011");
    Press(dialog, "ID_LOCAL_ENABLEALL");
    EXPECT_EQ(Shown(dialog), "0 11111/11011");
    Press(dialog, "ID_REMOTE_DISABLEALL");
    Press(dialog, "ID_LOCAL_DISABLEALL");
    EXPECT_EQ(Shown(dialog), "0 00000/00000");
    // None of these steps raised a message box.
    EXPECT_TRUE(boxes_.boxes.empty());
    dialog->Destroy();
}

TEST_F(FilterDialogGui, LocalOnlyFiltersAndShiftMirroring)
{
    CFilterDialog* dialog = Open();

    // The attribute filter refuses the remote side.
    Tick(dialog, false, 2, true);
    // The refused tick leaves both lists as they were and raises exactly one box.
    EXPECT_EQ(Shown(dialog), "0 10100/10000");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Cannot select filter");
    EXPECT_EQ(boxes_.boxes[0].text, "Selected filter only works for local files.");

    // Shift held in a list copies the new state to the other list.
    auto keyInList = [&](bool local, bool shift) {
        // A space key-down in the same list before each tick carries the Shift state that decides
        // whether the tick is mirrored.
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_SPACE;
        key.SetShiftDown(shift);
        wxCheckListBox* list = List(dialog, local);
        key.SetEventObject(list);
        list->ProcessWindowEvent(key);
    };
    struct Case
    {
        bool local;
        bool shift;
        unsigned int line;
        bool check;
        const char* shown;
    };
    const Case cases[] = {
        {true, true, 1, true, "0 11100/11000"},
        {false, true, 0, false, "0 01100/01000"},
        {true, true, 2, false, "0 01000/01000"},  // local-only: the remote line stays clear
        {true, true, 2, true, "0 01100/01000"},
        {true, false, 3, true, "0 01110/01000"},
        {false, false, 4, true, "0 01110/01001"},
    };
    for (const Case& c : cases) {
        keyInList(c.local, c.shift);
        Tick(dialog, c.local, c.line, c.check);
        EXPECT_EQ(Shown(dialog), c.shown) << c.line;
    }
    dialog->Destroy();
}

TEST_F(FilterDialogGui, SavingRenamingAndDeletingSets)
{
    CFilterDialog* dialog = Open();
    Choose(dialog, "ID_SETS", 1);

    // A new name adds a set with the shown choices.
    PressAndAnswer(dialog, "ID_SAVESET", "Work 2");
    // The new set is appended at the end, selected as index 3 and holds the ticks "Work" had.
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"),
              (std::vector<std::string>{"<Custom filter set>", "Work", "照片", "Work 2"}));
    EXPECT_EQ(Shown(dialog), "3 01010/01011");

    // A taken name (in another case) asks first; No keeps everything.
    Tick(dialog, true, 0, true);
    EXPECT_EQ(Shown(dialog), "0 11010/01011");
    // The recorder answers the overwrite question with No.
    boxes_.answer = wxNO;
    PressAndAnswer(dialog, "ID_SAVESET", "照片");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Filter set already exists");
    EXPECT_EQ(boxes_.boxes[0].text, "Given filterset name already exists, overwrite filter set?");
    // Answering No leaves both the custom set and the list of sets untouched.
    EXPECT_EQ(Shown(dialog), "0 11010/01011");
    boxes_.answer = wxYES;
    // "WORK" matches "Work" ignoring case, so the question comes again; Yes overwrites the set in
    // its place at index 1 with the new spelling and selects it.
    PressAndAnswer(dialog, "ID_SAVESET", "WORK");
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"),
              (std::vector<std::string>{"<Custom filter set>", "WORK", "照片", "Work 2"}));
    EXPECT_EQ(Shown(dialog), "1 11010/01011");

    // Renaming "Work 2" to another set's name overwrites that set in its place.
    Choose(dialog, "ID_SETS", 3);
    // The rename prompt starts empty; the renamed set drops out, and "照片" at index 2 now shows the
    // choices "Work 2" had.
    EXPECT_EQ(PressAndAnswer(dialog, "ID_RENAMESET", "照片"), "");
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"), (std::vector<std::string>{"<Custom filter set>", "WORK", "照片"}));
    EXPECT_EQ(Shown(dialog), "2 01010/01011");
    // Renaming to a new name moves the set to the end.
    Choose(dialog, "ID_SETS", 1);
    // Traced: "WORK" leaves index 1, "照片" moves up to 1, and the set reappears at the end as "工作"
    // at index 2, still selected.
    PressAndAnswer(dialog, "ID_RENAMESET", "工作");
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"), (std::vector<std::string>{"<Custom filter set>", "照片", "工作"}));
    EXPECT_EQ(Shown(dialog), "2 11010/01011");

    // Deleting keeps its choices on screen as the custom set.
    boxes_.boxes.clear();
    // Delete asks nothing, removes the set and falls back to index 0 with the same ticks.
    Press(dialog, "ID_DELETESET");
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"), (std::vector<std::string>{"<Custom filter set>", "照片"}));
    EXPECT_EQ(Shown(dialog), "0 11010/01011");
    EXPECT_TRUE(boxes_.boxes.empty());

    // The custom set cannot be renamed or deleted.
    Press(dialog, "ID_RENAMESET");
    Press(dialog, "ID_DELETESET");
    // Each refusal shows one box, in the order the buttons were pressed.
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].text, "This filter set cannot be renamed.");
    EXPECT_EQ(boxes_.boxes[1].text, "This filter set cannot be removed.");

    // Cancel at the prompt changes nothing.
    PressAndAnswer(dialog, "ID_SAVESET", nullptr);
    // A cancelled save prompt adds no set.
    EXPECT_EQ(ChoiceItems(dialog, "ID_SETS"), (std::vector<std::string>{"<Custom filter set>", "照片"}));
    dialog->Destroy();
}

TEST_F(FilterDialogGui, OkAndApplyWriteTheFileAndTellEveryTabCancelKeepsWhatWasApplied)
{
    // Both tabs exist before the listener and the dialog, and are expected in creation order.
    CState* first = CContextManager::Get()->CreateState();
    CState* second = CContextManager::Get()->CreateState();
    ApplyFilterListener listener;

    {
        CFilterDialog dialog;
        ASSERT_TRUE(dialog.Create(nullptr));
        // ShowModal blocks the GUI thread in its loop, so the second function acts as the user and
        // hands each step to the GUI thread through AskGui.
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            AskGui<bool>([&] {
                Choose(&dialog, "ID_SETS", 1);
                Press(&dialog, "wxID_APPLY");
                return true;
            });
            // Apply has already told both tabs, made "Work" current and written the file while the
            // dialog is still open.
            EXPECT_EQ(listener.heard, (std::vector<CState*>{first, second}));
            EXPECT_EQ(StoreView::Current(), 1u);
            EXPECT_EQ(ReadFiltersFile(settingsFile_).current, "1");
            AskGui<bool>([&] {
                Tick(&dialog, true, 0, true);
                Press(&dialog, "wxID_CANCEL");
                return true;
            });
        });
        // An empty string means both sides of WhileShown finished.
        ASSERT_EQ(failure, "");
    }
    // Cancel after Apply: the applied set stays current, the later tick is gone.
    EXPECT_EQ(StoreView::Current(), 1u);
    // The custom set is still 10100, so the tick made after Apply was dropped by Cancel.
    EXPECT_EQ(Bits(StoreView::Sets()[0].local), "10100");
    FileContents file = ReadFiltersFile(settingsFile_);
    EXPECT_EQ(file.current, "1");
    EXPECT_EQ(file.sets, (std::vector<std::string>{":10100/10000", "Work:01010/01011", "照片:11111/11011"}));

    {
        CFilterDialog dialog;
        ASSERT_TRUE(dialog.Create(nullptr));
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            AskGui<bool>([&] {
                // The reopened dialog starts on the set that Apply made current.
                EXPECT_EQ(Shown(&dialog), "1 01010/01011");
                Tick(&dialog, false, 0, true);
                Press(&dialog, "wxID_OK");
                return true;
            });
        });
        ASSERT_EQ(failure, "");
    }
    // OK tells both tabs once more, two notifications after the two from Apply.
    EXPECT_EQ(listener.heard.size(), 4u);
    // Ticking a line left "Work" for the custom set, which OK then made current.
    EXPECT_EQ(StoreView::Current(), 0u);
    file = ReadFiltersFile(settingsFile_);
    EXPECT_EQ(file.current, "0");
    // The custom set took the named one over with its name, which the file
    // keeps and its reader ignores.
    EXPECT_EQ(file.sets, (std::vector<std::string>{"Work:01010/11011", "Work:01010/01011", "照片:11111/11011"}));
    // Filters are written back unchanged and in the same order.
    EXPECT_EQ(file.filters, (std::vector<std::string>{"备份文件", "Temporary", "Hidden files", "大文件", "Old"}));
    // Removes the two tabs this test created.
    CContextManager::Get()->DestroyAllStates();
}

TEST_F(FilterDialogGui, AFilterMadeInTheEditorIsSavedWithItsConditions)
{
    CFilterDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        // Pressing Edit opens the editor modally, so the press is sent without waiting for a
        // result and the loop polls until the editor is the top modal dialog.
        OnGuiThread([&] { Press(&dialog, "ID_EDIT"); });
        for (;;) {
            if (AskGui<bool>([] { return dynamic_cast<CFilterEditDialog*>(TopModalDialog()) != nullptr; })) {
                break;
            }
        }
        auto* editor = AskGui<wxDialog*>([] { return TopModalDialog(); });
        OnGuiThread([editor] { Press(editor, "ID_NEW"); });
        // New asks for the filter's name; its prompt starts with "New filter".
        EXPECT_EQ(AnswerPrompt("日志 Logs"), "New filter");
        // The prompt has closed once the new filter is shown.
        for (;;) {
            // Waits until the prompt has closed and the editor shows the new filter's first
            // condition row.
            if (AskGui<bool>([editor] { return TopModalDialog() == editor && !ConditionRows(editor).rows.empty(); })) {
                break;
            }
        }
        AskGui<bool>([editor] {
            ConditionRows rows(editor);
            // Row 0 gets value ".log" and operator 3, and "+" adds a second row.
            dynamic_cast<wxTextCtrl*>(rows.Value(0))->SetValue(wxS(".log"));
            rows.Operator(0)->SetSelection(3);
            Click(rows.add);
            return true;
        });
        AskGui<bool>([editor] {
            ConditionRows rows(editor);
            // SetSelection sends no event, so a choice event is sent by hand for the editor to
            // switch row 1 to type 1; the value control is then looked up again from fresh rows.
            rows.Type(1)->SetSelection(1);
            wxCommandEvent change(wxEVT_CHOICE, rows.Type(1)->GetId());
            change.SetEventObject(rows.Type(1));
            change.SetInt(1);
            rows.Type(1)->ProcessWindowEvent(change);
            dynamic_cast<wxTextCtrl*>(ConditionRows(editor).Value(1))->SetValue(wxS("2048"));
            return true;
        });
        Screenshot("Edit filters", "filter-edit-new-filter");
        AskGui<bool>([editor] {
            Press(editor, "wxID_OK");
            return true;
        });
        for (;;) {
            // Back in the filter dialog once it shows the editor's filters.
            if (AskGui<bool>([&] { return TopModalDialog() == &dialog && List(&dialog, true)->GetCount() == 6; })) {
                break;
            }
        }
        AskGui<bool>([&] {
            EXPECT_EQ(List(&dialog, true)->GetString(5), wxString::FromUTF8("日志 Logs"));
            // The new filter is ticked on the local side only.
            Tick(&dialog, true, 5, true);
            return true;
        });
        Screenshot("Directory listing filters", "filter-dialog-after-edit");
        AskGui<bool>([&] {
            Press(&dialog, "wxID_OK");
            return true;
        });
    });
    ASSERT_EQ(failure, "");

    const FileContents file = ReadFiltersFile(settingsFile_);
    ASSERT_EQ(file.filters.size(), 6u);
    EXPECT_EQ(file.filters[5], "日志 Logs");
    // The custom set gains a sixth item, ticked locally and clear remotely.
    EXPECT_EQ(file.sets[0], ":101001/100000");

    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(settingsFile_.c_str()));
    TiXmlElement* filter = document.RootElement()->FirstChildElement("Filters")->FirstChildElement("Filter");
    // Steps past the five starting filters to the new one.
    for (int i = 0; i < 5; ++i) {
        filter = filter->NextSiblingElement("Filter");
    }
    std::vector<std::string> conditions;
    for (TiXmlElement* c = filter->FirstChildElement("Conditions")->FirstChildElement("Condition"); c;
         c = c->NextSiblingElement("Condition")) {
        // Each condition is read as "Type Condition Value".
        conditions.push_back(std::string(c->FirstChildElement("Type")->GetText()) + " " +
                             c->FirstChildElement("Condition")->GetText() + " " +
                             c->FirstChildElement("Value")->GetText());
    }
    // The second row keeps operator 0 since only its type and value were set.
    EXPECT_EQ(conditions, (std::vector<std::string>{"0 3 .log", "1 0 2048"}));
    EXPECT_EQ(StoreView::FilterNames().size(), 6u);
    // The in-memory store took the new filter and its local tick as well.
    EXPECT_TRUE(StoreView::Sets()[0].local[5]);
}

}  // namespace
