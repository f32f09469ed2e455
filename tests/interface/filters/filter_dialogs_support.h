#pragma once

// The filter dialogs in a gui test: the test's own "filters.xml" with five
// filters (two named in Chinese, one that works for local files only) and
// three sets, the layouts, an options store for the editor's window size,
// and helpers that press buttons, tick lines and answer the name prompts.

#include "interface/app/options.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/filters/custom_height_list_ctrl.h"
#include "interface/filters/filter_manager.h"

#include "dialog_driver.h"
#include "gui_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"

#include <gtest/gtest.h>

#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ks::test {

// The filters every test starts with: 0 "备份文件" (name ends with ".bak"),
// 1 "Temporary" (name begins with "~"), 2 "Hidden files" (attribute, local
// only), 3 "大文件" (size above 1000000), 4 "Old" (date before
// 2010-07-18). Sets: the custom set, "Work" and "照片"; the custom set is
// current.
inline std::string StartingFiltersXml()
{
    auto filter = [](const std::string& name, const std::string& type, const std::string& op,
                     const std::string& value) {
        return "<Filter><Name>" + name +
               "</Name><ApplyToFiles>1</ApplyToFiles><ApplyToDirs>0</ApplyToDirs><MatchType>All</MatchType>"
               "<MatchCase>0</MatchCase><Conditions><Condition><Type>" +
               type + "</Type><Condition>" + op + "</Condition><Value>" + value +
               "</Value></Condition></Conditions></Filter>";
    };
    auto set = [](const std::string& name, const std::string& local, const std::string& remote) {
        std::string s = "<Set>" + (name.empty() ? std::string() : "<Name>" + name + "</Name>");
        for (size_t i = 0; i < local.size(); ++i) {
            s += std::string("<Item><Local>") + local[i] + "</Local><Remote>" + remote[i] + "</Remote></Item>";
        }
        return s + "</Set>";
    };
    return "<?xml version=\"1.0\"?>\n<Kestrelon3><Filters>" + filter("备份文件", "0", "3", ".bak") +
           filter("Temporary", "0", "2", "~") + filter("Hidden files", "2", "3", "1") +
           filter("大文件", "1", "0", "1000000") + filter("Old", "5", "0", "2010-07-18") +
           "</Filters><Sets Current=\"0\">" + set("", "10100", "10000") + set("Work", "01010", "01011") +
           set("照片", "11111", "11011") + "</Sets></Kestrelon3>\n";
}

// Enabled entries as "1" and "0".
inline std::string Bits(const std::vector<bool>& bits)
{
    std::string text;
    for (const bool bit : bits) {
        text += bit ? '1' : '0';
    }
    return text;
}

class FilterDialogsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(SourceDir() + "/resources/xrc/filters.xrc");
            GuiSession::LoadResources(SourceDir() + "/resources/xrc/dialogs.xrc");
            loaded = true;
        }
        COptions::Create(CLocalPath());
        dir_ = MakeTempDir("filters");
        settingsFile_ = dir_ + "/filters.xml";
        WriteFile(settingsFile_, StartingFiltersXml());
        CFilterManager::SetStoreFiles(wxString::FromUTF8(settingsFile_),
                                      wxString::FromUTF8(dir_ + "/defaultfilters.xml"));
    }

    void TearDown() override
    {
        CFilterManager::SetStoreFiles(wxString(), wxString());
        COptions::Destroy();
    }

    static void Pump()
    {
        for (int i = 0; i < 3; ++i) {
            PumpOnce();
        }
    }

    // Presses a button as a click does (GUI thread).
    static void Click(wxWindow* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    static void Press(wxWindow* dialog, const std::string& name)
    {
        wxWindow* button = dialog->FindWindow(ControlId(name));
        ASSERT_TRUE(button) << name;
        Click(button);
    }

    static wxCheckListBox* List(wxWindow* dialog, bool local)
    {
        return dynamic_cast<wxCheckListBox*>(dialog->FindWindow(ControlId(local ? "ID_LOCALFILTERS" : "ID_REMOTEFILTERS")));
    }

    // The ticks of a check list as "1" and "0" per line (GUI thread).
    static std::string Ticks(wxWindow* dialog, bool local)
    {
        std::string ticks;
        wxCheckListBox* list = List(dialog, local);
        for (unsigned int i = 0; i < list->GetCount(); ++i) {
            ticks += list->IsChecked(i) ? '1' : '0';
        }
        return ticks;
    }

    // Ticks or clears a line as the user's click does (GUI thread).
    static void Tick(wxWindow* dialog, bool local, unsigned int line, bool check)
    {
        wxCheckListBox* list = List(dialog, local);
        list->Check(line, check);
        wxCommandEvent event(wxEVT_CHECKLISTBOX, list->GetId());
        event.SetEventObject(list);
        event.SetInt(static_cast<int>(line));
        list->ProcessWindowEvent(event);
    }

    // Chooses an entry of a choice as the user does (GUI thread).
    static void Choose(wxWindow* dialog, const std::string& name, int selection)
    {
        auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(ControlId(name)));
        ASSERT_TRUE(choice) << name;
        choice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        choice->ProcessWindowEvent(event);
    }

    static std::vector<std::string> ChoiceItems(wxWindow* dialog, const std::string& name)
    {
        std::vector<std::string> items;
        auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(ControlId(name)));
        for (unsigned int i = 0; i < choice->GetCount(); ++i) {
            items.push_back(choice->GetString(i).utf8_string());
        }
        return items;
    }

    // From the user thread: waits for the name prompt (the framework's text
    // entry or our input dialog), notes its initial text, answers it with
    // `value` and OK, or cancels it when `value` is null.
    static std::string AnswerPrompt(const char* value)
    {
        for (;;) {
            const bool shown = AskGui<bool>([] {
                wxDialog* top = TopModalDialog();
                return dynamic_cast<wxTextEntryDialog*>(top) || dynamic_cast<CInputDialog*>(top);
            });
            if (shown) {
                break;
            }
        }
        return AskGui<std::string>([value] {
            wxDialog* top = TopModalDialog();
            std::string initial;
            if (auto* entry = dynamic_cast<wxTextEntryDialog*>(top)) {
                initial = entry->GetValue().utf8_string();
                if (value) {
                    entry->SetValue(wxString::FromUTF8(value));
                }
            }
            else if (auto* input = dynamic_cast<CInputDialog*>(top)) {
                initial = input->GetValue().utf8_string();
                if (value) {
                    input->SetValue(wxString::FromUTF8(value));
                }
            }
            if (!value) {
                top->EndModal(wxID_CANCEL);
                return initial;
            }
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(top->FindWindow(wxID_OK));
            top->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
            return initial;
        });
    }

    // Presses `button` of `dialog` (test thread) while the user thread
    // answers the prompt that follows; returns the prompt's initial text.
    static std::string PressAndAnswer(wxWindow* dialog, const std::string& button, const char* value)
    {
        std::string initial;
        const std::string failure =
            WhileShown([&] { Press(dialog, button); }, [&] { initial = AnswerPrompt(value); });
        EXPECT_EQ(failure, "");
        return initial;
    }

    std::string Screenshot(const std::string& title, const std::string& name)
    {
        const std::string window =
            GuiSession::Get().Display().FindWindow("^" + title + "$", std::chrono::seconds(30), [] { PumpOnce(); });
        return GuiSession::Get().Display().Screenshot(window, name, [] { PumpOnce(); });
    }

    MessageBoxRecorder boxes_;
    std::string dir_;
    std::string settingsFile_;
};

// The condition rows of a dialog, each row's controls from left to right
// (type, operator, value, the "bytes" label of size rows, "-"), rows from
// top to bottom, and the "+" button (GUI thread).
struct ConditionRows
{
    wxCustomHeightListCtrl* list{};
    std::vector<std::vector<wxWindow*>> rows;
    wxWindow* add{};

    explicit ConditionRows(wxWindow* dialog)
    {
        list = dynamic_cast<wxCustomHeightListCtrl*>(wxWindow::FindWindowByName(wxS("scrolledWindow"), dialog));
        if (!list) {
            return;
        }
        std::map<int, std::vector<wxWindow*>> byRow;
        const int lineHeight = list->GetLineHeight();
        for (wxWindow* child : list->GetChildren()) {
            if (child->GetLabel() == wxS("+")) {
                add = child;
                continue;
            }
            const int top = list->CalcUnscrolledPosition(child->GetPosition()).y;
            byRow[lineHeight > 0 ? top / lineHeight : 0].push_back(child);
        }
        for (auto& [row, controls] : byRow) {
            std::sort(controls.begin(), controls.end(),
                      [](wxWindow* a, wxWindow* b) { return a->GetPosition().x < b->GetPosition().x; });
            rows.push_back(controls);
        }
    }

    wxChoice* Type(size_t row) const { return dynamic_cast<wxChoice*>(rows[row][0]); }
    wxChoice* Operator(size_t row) const { return dynamic_cast<wxChoice*>(rows[row][1]); }
    wxWindow* Value(size_t row) const { return rows[row][2]; }
    wxWindow* Remove(size_t row) const { return rows[row].back(); }
};

}  // namespace ks::test
