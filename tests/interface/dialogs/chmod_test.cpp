// Permissions without a window: listed permission texts read into states,
// the boxes and the numeric field following each other as the user types
// and clicks, and the mode text sent for each entry.

#include "interface/dialogs/chmod_dialog.h"
#include "interface/dialogs/chmod_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "221211211" <-> nine states; "0" undetermined, "1" not set, "2" set.
std::string Text(const char* states)
{
    std::string text;
    for (int i = 0; i < 9; ++i) {
        text += static_cast<char>('0' + states[i]);
    }
    return text;
}

std::vector<char> States(const std::string& text)
{
    std::vector<char> states;
    for (char c : text) {
        states.push_back(static_cast<char>(c - '0'));
    }
    return states;
}

TEST(ChmodConvert, ListedTexts)
{
    const struct
    {
        const char* text;
        bool ok;
        const char* states;  // after the call; "999..." marks untouched
    } cases[] = {
        {"drwxr-xr-x", true, "222212212"},
        {"-rwsr-x--T", true, "222212111"},  // s sets owner execute, a capital T does not
        {"-rwSr-sr-t", true, "221212212"},
        {"lrwxrwxrwx", true, "222222222"},
        {"0755", true, "222212212"},
        {"755", true, "222212212"},
        {"100644", true, "221211211"},
        {"mode (644)", true, "221211211"},
        {"(0750)", true, "222212111"},
        {"drwxr-xr-x (644", false, "999999999"},  // no closing parenthesis: ten characters it is not
        {"75", false, "999999999"},
        {"rwxr-xr-x", false, "999999999"},  // nine characters: no type character
        {"-rwxr-xr-x+", false, "999999999"},
        {"", false, "999999999"},
        // 8 and 9 count by their three low bits: 8 nothing, 9 execute.
        {"758", true, "222212111"},
        {"9644", true, "221211211"},
        {"mode (649)", true, "221211112"},
    };
    for (const auto& c : cases) {
        std::vector<char> states(9, 9);
        EXPECT_EQ(CChmodDialog::ConvertPermissions(wxString::FromUTF8(c.text), states.data()), c.ok) << c.text;
        EXPECT_EQ(Text(states.data()), c.states) << c.text;
    }
    EXPECT_FALSE(CChmodDialog::ConvertPermissions("755", nullptr));
}

TEST(ChmodState, ModeTextPerEntry)
{
    const std::string none;
    const struct
    {
        const char* dialog;    // states the dialog shows
        const char* field;     // the numeric field
        std::string previous;  // the entry's listed states; empty when unknown
        bool dir;
        const char* mode;
    } cases[] = {
        // 644 with group write undetermined shows 6x4.
        {"221201211", "6x4", "221221211", false, "664"},
        {"221201211", "6x4", "221211211", false, "644"},
        {"221201211", "6x4", none, false, "644"},
        {"221201211", "6x4", none, true, "654"},
        {"000000000", "xxx", none, false, "644"},
        {"000000000", "xxx", none, true, "755"},
        {"000000000", "xxx", "221221111", true, "660"},
        // Unknown in the dialog and in the listing: rwxr-xr-x place by place.
        {"000000000", "xxx", "000000000", false, "755"},
        {"221201211", "6x4", "000000000", false, "644"},
        // A leading fourth digit is kept.
        {"221201211", "16x4", "221221211", false, "1664"},
        {"221201211", "16x4", none, true, "1654"},
        {"222212212", "0755", "221211211", true, "0755"},
        // A field that does not end in three digits or "x" goes as it is.
        {"221211211", "12", none, false, "12"},
        {"221211211", "69a", "221211211", false, "69a"},
    };
    for (const auto& c : cases) {
        const std::vector<char> dialog = States(c.dialog);
        CChmodState state(dialog.data());
        const std::vector<char> previous = States(c.previous);
        const wxString mode = state.GetPermissions(c.field, c.previous.empty() ? nullptr : previous.data(), c.dir);
        EXPECT_EQ(mode, c.mode) << c.dialog << " " << c.field << " " << c.previous << (c.dir ? " dir" : " file");
    }
}

// One user step: a field text typed (the field's whole text after the
// change) or a box set, and what the boxes and the field show afterwards.
struct Step
{
    std::string typed;  // empty for a click
    int box{-1};
    char value{};
    const char* boxes;
    const char* field;
};

TEST(ChmodState, BoxesAndFieldFollowEachOther)
{
    const struct
    {
        const char* name;
        const char* initial;
        const char* initialField;
        std::vector<Step> steps;
    } cases[] = {
        {"x undetermines a group",
         "221211211",
         "644",
         {{"7x5", -1, 0, "222000212", "7x5"}, {"7x4", -1, 0, "222000211", "7x4"}}},
        {"only changed groups are set",
         "221201211",
         "6x4",
         {{"6x5", -1, 0, "221201212", "6x5"}, {"655", -1, 0, "221212212", "655"}}},
        {"a leading digit stays when a box changes",
         "221211211",
         "644",
         {{"1755", -1, 0, "222212212", "1755"}, {"", 2, permission_unset, "221212212", "1655"}}},
        {"a box in the third state writes x",
         "221211211",
         "644",
         {{"", 4, permission_undetermined, "221201211", "6x4"}, {"", 4, permission_set, "221221211", "664"}}},
        {"8 and 9 change nothing",
         "221211211",
         "644",
         {{"648", -1, 0, "221211211", "648"}, {"694", -1, 0, "221211211", "694"}, {"654", -1, 0, "221212211", "654"}}},
        {"too short a field changes nothing, a click appends",
         "221211211",
         "644",
         {{"64", -1, 0, "221211211", "64"}, {"", 8, permission_set, "221211212", "64645"}}},
        {"undetermined start",
         "000000000",
         "xxx",
         {{"", 0, permission_set, "200000000", "xxx"}, {"7xx", -1, 0, "222000000", "7xx"}}},
    };
    for (const auto& c : cases) {
        std::vector<char> boxes = States(c.initial);
        CChmodState state(boxes.data());
        // The dialog writes the field once from the initial states.
        wxString field = state.OnBoxesChanged(boxes.data(), wxString());
        ASSERT_EQ(field, c.initialField) << c.name;
        for (const Step& step : c.steps) {
            if (step.box < 0) {
                field = step.typed;
                if (state.OnNumericChanged(field)) {
                    boxes.assign(state.GetStates(), state.GetStates() + 9);
                }
            }
            else {
                boxes[step.box] = step.value;
                field = state.OnBoxesChanged(boxes.data(), field);
            }
            EXPECT_EQ(Text(boxes.data()), step.boxes) << c.name << ", after " << (step.box < 0 ? step.typed : "a click");
            EXPECT_EQ(Text(state.GetStates()), step.boxes) << c.name;
            EXPECT_EQ(field, step.field) << c.name;
        }
    }
}

TEST(ChmodState, NumericFieldsThatOkAccepts)
{
    const struct
    {
        const char* field;
        bool ok;
    } cases[] = {
        {"644", true}, {"7x5", true},   {"xxx", true},   {"1755", true},  {"0644", true},
        {"12", false}, {"79x", false},  {"648", false},  {"8755", false}, {"x644", false},
        {"", false},   {"12345", false}, {"64 ", false}, {"7X5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CChmodState::IsValidNumeric(c.field), c.ok) << c.field;
    }
}

}  // namespace
