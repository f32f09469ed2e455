// The filter store and its file: reading with the rules for unusable items,
// the defaults file, writing in the file's order, the toggle after a save
// and two processes saving under the lock.

#include "interface/filters/filter_manager.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ks::test::Exists;
using ks::test::ReadFile;
using ks::test::WriteFile;

// Reaches the store for set-up and for reading it back, and forgets it so
// that a test can load it again.
class Store final : public CFilterManager
{
public:
    // Resets every static member the managers share, so the next CFilterManager that is
    // constructed reads the files again instead of reusing the store in memory. Clearing
    // m_filtersDisabled as well keeps a toggle from one case or test out of the next.
    static void Forget()
    {
        m_globalFilters.clear();
        m_globalFilterSets.clear();
        m_globalCurrentFilterSet = 0;
        m_loaded = false;
        m_filtersDisabled = false;
    }
    // These accessors return references, so a test can replace the whole store in memory, for
    // example before SaveFilters, and read it back after loading.
    static std::vector<CFilter>& Filters() { return m_globalFilters; }
    static std::vector<CFilterSet>& Sets() { return m_globalFilterSets; }
    static unsigned int& Current() { return m_globalCurrentFilterSet; }
};

// Gives the names of the stored filters in store order as UTF-8, which is the form the expected
// lists in the tests use.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const CFilter& f : Store::Filters()) {
        names.push_back(f.name.utf8_string());
    }
    return names;
}

// Gives the tag names of the direct children in document order; the save test uses it to check
// which elements are written and in what order. The element must not be null.
std::vector<std::string> ChildNames(TiXmlElement* element)
{
    std::vector<std::string> names;
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        names.emplace_back(c->Value());
    }
    return names;
}

// The text of each child element (empty for one without text).
std::vector<std::string> Texts(TiXmlElement* element)
{
    std::vector<std::string> texts;
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        texts.emplace_back(c->GetText() ? c->GetText() : "");
    }
    return texts;
}

// Wraps a body in the Kestrelon3 root element. The "wrong root" case shows that a document with
// any other root is refused with an error box.
std::string Xml(const std::string& body) { return "<?xml version=\"1.0\"?>\n<Kestrelon3>" + body + "</Kestrelon3>\n"; }

// Builds one filter that applies to files and directories with MatchType Any. Passing
// withConditions as false leaves out the Conditions element entirely, whereas an empty conditions
// string still writes an empty Conditions element.
std::string FilterXml(const std::string& name, const std::string& conditions, bool withConditions = true)
{
    return "<Filter><Name>" + name + "</Name><ApplyToFiles>1</ApplyToFiles><ApplyToDirs>1</ApplyToDirs>" +
           "<MatchType>Any</MatchType><MatchCase>0</MatchCase>" +
           (withConditions ? "<Conditions>" + conditions + "</Conditions>" : "") + "</Filter>";
}

// Takes every field as raw text, so the cases can write types and operators that are out of range,
// empty or not numbers at all.
std::string CondXml(const std::string& type, const std::string& op, const std::string& value)
{
    return "<Condition><Type>" + type + "</Type><Condition>" + op + "</Condition><Value>" + value +
           "</Value></Condition>";
}

// An empty name writes no Name element, which is how the first set is stored. Each Item is Local 1
// and Remote 0. The cases only keep the sets when every set has exactly one Item per filter.
std::string SetXml(const std::string& name, int items)
{
    std::string s = "<Set>" + (name.empty() ? "" : "<Name>" + name + "</Name>");
    for (int i = 0; i < items; ++i) {
        s += "<Item><Local>1</Local><Remote>0</Remote></Item>";
    }
    return s + "</Set>";
}

class FilterStore : public ::testing::Test
{
protected:
    // Points the store at two files that do not exist yet in a fresh directory and then forgets
    // the store, so each test starts with no settings file, no defaults file and nothing loaded.
    void SetUp() override
    {
        ks::test::EnsureWx();
        dir_ = ks::test::MakeTempDir("filters");
        settings_ = dir_ + "/filters.xml";
        defaults_ = dir_ + "/defaultfilters.xml";
        CFilterManager::SetStoreFiles(wxString::FromUTF8(settings_), wxString::FromUTF8(defaults_));
        Store::Forget();
    }

    // Clears both paths so that code running after this fixture cannot write into its temporary
    // directory.
    void TearDown() override { CFilterManager::SetStoreFiles(wxString(), wxString()); }

    std::string dir_;
    std::string settings_;
    std::string defaults_;
    // Collects each error box as a title and text pair instead of showing it; the tests inspect
    // and clear this list.
    ks::test::ErrorBoxRecorder errors_;
};

// One row of the reading table: the settings text to write (none leaves no file), and the expected
// filter names, set count, current set index and whether exactly one error box appears.
struct BrokenFile
{
    const char* what;
    std::optional<std::string> content;  // none: no settings file
    std::vector<std::string> filters;
    size_t sets;
    unsigned int current;
    bool errorBox;
};

TEST_F(FilterStore, ReadingKeepsOnlyUsableItems)
{
    // The defaults file is read only when the settings file is missing or empty. A settings file
    // that exists but has the wrong root or is not XML yields no filters at all, plus one error
    // box.
    WriteFile(defaults_, Xml("<Filters>" + FilterXml("Default", CondXml("0", "0", "x")) + "</Filters>"));
    const std::string good = FilterXml("A", CondXml("0", "0", "a"));
    // Holds two filters, so each set in the set cases needs exactly two Items to be kept.
    const std::string twoGood = "<Filters>" + good + FilterXml("B", CondXml("1", "0", "10")) + "</Filters>";

    // Every row expects exactly one set. When the filter list is empty, a filter is dropped, or
    // any set has the wrong item count or a missing name after the first, the result is one set
    // with current 0. For example, "Current out of range" has 2 sets, so the index 2 is rejected
    // and falls back to 0, while both sets stay. "Current 1x" and "-1" fall back to 0 in the same
    // way, so Current only counts when it is a plain index below the set count.
    const std::vector<BrokenFile> cases = {
        {"missing", std::nullopt, {"Default"}, 1, 0, false},
        {"empty", "", {"Default"}, 1, 0, false},
        {"wrong root", "<?xml version=\"1.0\"?>\n<Other/>\n", {}, 1, 0, true},
        {"not XML", "<Kestrelon3><Filters>", {}, 1, 0, true},
        {"no Filters element", Xml("<Sets/>"), {}, 1, 0, false},
        {"filter without conditions", Xml("<Filters>" + FilterXml("N", "", false) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"filter without name", Xml("<Filters>" + FilterXml("", CondXml("0", "0", "a")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"condition type 9 dropped, filter left empty", Xml("<Filters>" + FilterXml("T", CondXml("9", "0", "a")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"condition type -1", Xml("<Filters>" + FilterXml("T", CondXml("-1", "0", "a")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"empty value", Xml("<Filters>" + FilterXml("E", CondXml("0", "0", "")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"bad date", Xml("<Filters>" + FilterXml("D", CondXml("5", "0", "2024-13-45")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"text date", Xml("<Filters>" + FilterXml("D", CondXml("5", "0", "yesterday")) + good + "</Filters>"), {"A"}, 1, 0, false},
        {"good date", Xml("<Filters>" + FilterXml("D", CondXml("5", "0", "2024-02-29")) + "</Filters>"), {"D"}, 1, 0, false},
        {"sets kept", Xml(twoGood + "<Sets Current=\"1\">" + SetXml("", 2) + SetXml("Named", 2) + "</Sets>"), {"A", "B"}, 2, 1, false},
        {"set with one item too many", Xml(twoGood + "<Sets Current=\"1\">" + SetXml("", 2) + SetXml("Big", 3) + "</Sets>"), {"A", "B"}, 1, 0, false},
        {"first set with the wrong count", Xml(twoGood + "<Sets>" + SetXml("", 1) + SetXml("Next", 2) + "</Sets>"), {"A", "B"}, 1, 0, false},
        {"later set without a name", Xml(twoGood + "<Sets Current=\"1\">" + SetXml("", 2) + SetXml("", 2) + "</Sets>"), {"A", "B"}, 1, 0, false},
        {"Current out of range", Xml(twoGood + "<Sets Current=\"2\">" + SetXml("", 2) + SetXml("N", 2) + "</Sets>"), {"A", "B"}, 2, 0, false},
        {"Current 1x", Xml(twoGood + "<Sets Current=\"1x\">" + SetXml("", 2) + SetXml("N", 2) + "</Sets>"), {"A", "B"}, 2, 0, false},
        {"Current negative", Xml(twoGood + "<Sets Current=\"-1\">" + SetXml("", 2) + SetXml("N", 2) + "</Sets>"), {"A", "B"}, 2, 0, false},
    };

    // Each row starts from a forgotten store, an empty box list and no settings file, then writes
    // its content; constructing the manager is what loads the files.
    for (const BrokenFile& c : cases) {
        Store::Forget();
        errors_.boxes.clear();
        unlink(settings_.c_str());
        if (c.content) {
            WriteFile(settings_, *c.content);
        }
        CFilterManager manager;
        EXPECT_EQ(Names(), c.filters) << c.what;
        EXPECT_EQ(Store::Sets().size(), c.sets) << c.what;
        EXPECT_EQ(Store::Current(), c.current) << c.what;
        // Whatever was dropped while reading, each set must end up with one local flag and one
        // remote flag per remaining filter.
        for (const CFilterSet& set : Store::Sets()) {
            EXPECT_EQ(set.local.size(), Store::Filters().size()) << c.what;
            EXPECT_EQ(set.remote.size(), Store::Filters().size()) << c.what;
        }
        // This is an ASSERT rather than an EXPECT because boxes[0] is read just below.
        ASSERT_EQ(errors_.boxes.size(), c.errorBox ? 1U : 0U) << c.what;
        if (c.errorBox) {
            EXPECT_EQ(errors_.boxes[0].first, "Error loading xml file");
            // For a file that fails to load, the message warns that changes will not be saved. The
            // failed save in a later test uses the wording "could not be saved" instead.
            EXPECT_NE(errors_.boxes[0].second.find("\n\nAny changes made to the filters will not be saved."),
                      std::string::npos);
        }
    }
}

TEST_F(FilterStore, ReadsConditionValuesAndTheFirstSetWithoutItsName)
{
    // The operators are stored in file numbering and come back in memory numbering, where 2 and 3
    // are swapped. Numbers are read leniently: "  -5" becomes -5 and "12abc" becomes 12. A
    // permissions value of "yes" reads as 1. An empty type and the operator "x" both read as 0.
    WriteFile(settings_,
              Xml("<Filters>" +
                  FilterXml("S", CondXml("1", "2", "  -5") + CondXml("1", "3", "12abc") + CondXml("2", "3", "0") +
                                     CondXml("3", "8", "yes") + CondXml("5", "1", "2024-03-15") +
                                     CondXml("", "x", "plain")) +
                  "</Filters><Sets>" + SetXml("Ignored", 1) + "</Sets>"));
    CFilterManager manager;
    ASSERT_EQ(Store::Filters().size(), 1U);
    const std::vector<CFilterCondition>& c = Store::Filters()[0].filters;
    ASSERT_EQ(c.size(), 6U);
    EXPECT_EQ(c[0].condition, 3);  // stored 2: less than
    EXPECT_EQ(c[0].number, -5);
    EXPECT_EQ(c[1].condition, 2);  // stored 3: does not equal
    EXPECT_EQ(c[1].number, 12);
    EXPECT_EQ(c[2].number, 0);
    EXPECT_EQ(c[3].type, filter_permissions);
    EXPECT_EQ(c[3].number, 1);
    // A date given as year-month-day is read with day accuracy.
    EXPECT_TRUE(c[4].date.IsValid());
    EXPECT_EQ(c[4].date.GetAccuracy(), CTimestamp::days);
    EXPECT_EQ(c[5].type, filter_name);  // no type and no operator read as 0
    EXPECT_EQ(c[5].condition, 0);
    EXPECT_FALSE(c[5].matchCase);
    // One Item for one filter keeps the set, but the name "Ignored" on the first set is not read.
    ASSERT_EQ(Store::Sets().size(), 1U);
    EXPECT_TRUE(Store::Sets()[0].name.empty());
}

TEST_F(FilterStore, SavedStoreReadsBackTheSame)
{
    // An element the store does not know is placed before Filters and Sets, to check that saving
    // keeps it and keeps the order of the existing elements.
    WriteFile(settings_, Xml("<Other>kept</Other><Filters/><Sets/>"));
    {
        // Constructing and destroying a manager loads this file; after that the test replaces the
        // store contents directly.
        CFilterManager manager;
    }
    CFilter a;
    a.name = wxT("Größe und Name");
    a.applyToDirs = false;
    a.matchType = MatchType::None;
    a.matchCase = true;
    // Writes one size condition for each operator 0 to 3, so the file shows how each memory
    // operator is numbered on writing.
    for (int op = 0; op < 4; ++op) {
        CFilterCondition size;
        size.type = filter_size;
        size.condition = op;
        size.valueText = wxString::Format("%d", 100 + op);
        size.number = 100 + op;
        a.filters.push_back(size);
    }
    // Leaves the type at its default, which is written as "0", with operator 4. The read-back
    // expects this condition's regular expression to be compiled.
    CFilterCondition regex;
    regex.condition = 4;
    regex.valueText = wxT("^a.*\\.tmp$");
    a.filters.push_back(regex);
    CFilter b;
    b.name = wxT("B");
    b.matchType = MatchType::Any;
    // Only type, operator and text are set here, so the read-back compares just those three fields
    // of these conditions.
    for (const auto& [type, op, value] : std::vector<std::tuple<FilterType, int, const wxChar*>>{
             {filter_attributes, 3, wxT("0")}, {filter_permissions, 7, wxT("1")}, {filter_path, 5, wxT("/x/")},
             {filter_date, 3, wxT("2023-12-31")}}) {
        CFilterCondition c;
        c.type = type;
        c.condition = op;
        c.valueText = value;
        b.filters.push_back(c);
    }
    Store::Filters() = {a, b};
    // The first set has no name and no Name element is written for it; the second set's name is
    // written as its first child.
    Store::Sets() = {CFilterSet{wxString(), {true, false}, {false, true}},
                     CFilterSet{wxT("Zweiter"), {false, false}, {true, true}}};
    Store::Current() = 1;
    CFilterManager::SaveFilters();
    EXPECT_TRUE(errors_.boxes.empty());

    TiXmlDocument saved;
    ASSERT_TRUE(saved.LoadFile(settings_.c_str()));
    TiXmlElement* root = saved.FirstChildElement("Kestrelon3");
    ASSERT_NE(root, nullptr);
    // The unknown element stays in front and Filters and Sets keep their places, so saving
    // rewrites the loaded document rather than building a new one.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Other", "Filters", "Sets"}));
    TiXmlElement* filter = root->FirstChildElement("Filters")->FirstChildElement("Filter");
    EXPECT_EQ(ChildNames(filter), (std::vector<std::string>{"Name", "ApplyToFiles", "ApplyToDirs", "MatchType",
                                                            "MatchCase", "Conditions"}));
    // Conditions has no text of its own, so its entry is empty.
    EXPECT_EQ(Texts(filter), (std::vector<std::string>{"Größe und Name", "1", "0", "None", "1", ""}));
    // In the file: 0 greater, 1 equals, 2 less than, 3 does not equal.
    std::vector<std::vector<std::string>> conditions;
    for (TiXmlElement* c = filter->FirstChildElement("Conditions")->FirstChildElement(); c;
         c = c->NextSiblingElement()) {
        EXPECT_EQ(ChildNames(c), (std::vector<std::string>{"Type", "Condition", "Value"}));
        conditions.push_back(Texts(c));
    }
    // Worked mapping: memory operator 2 (does not equal) is written as "3" and memory operator 3
    // (less than) as "2", which is the reverse of the reading test.
    EXPECT_EQ(conditions, (std::vector<std::vector<std::string>>{{"1", "0", "100"},
                                                                  {"1", "1", "101"},
                                                                  {"1", "3", "102"},
                                                                  {"1", "2", "103"},
                                                                  {"0", "4", "^a.*\\.tmp$"}}));
    TiXmlElement* sets = root->FirstChildElement("Sets");
    // The current set index is written as the decimal text of the attribute.
    EXPECT_STREQ(sets->Attribute("Current"), "1");
    TiXmlElement* firstSet = sets->FirstChildElement("Set");
    EXPECT_EQ(ChildNames(firstSet), (std::vector<std::string>{"Item", "Item"}));
    EXPECT_EQ(ChildNames(firstSet->NextSiblingElement("Set")), (std::vector<std::string>{"Name", "Item", "Item"}));
    // Each Item holds Local and then Remote as "1" or "0"; here the first set's first filter is on
    // locally and off remotely.
    EXPECT_EQ(Texts(firstSet->FirstChildElement("Item")), (std::vector<std::string>{"1", "0"}));

    // Forgets the store and constructs a manager so that everything below is read from the file
    // just written.
    Store::Forget();
    CFilterManager manager;
    ASSERT_EQ(Store::Filters().size(), 2U);
    const CFilter& ra = Store::Filters()[0];
    EXPECT_EQ(ra.name, a.name);
    EXPECT_TRUE(ra.applyToFiles);
    EXPECT_FALSE(ra.applyToDirs);
    EXPECT_EQ(ra.matchType, MatchType::None);
    EXPECT_TRUE(ra.matchCase);
    ASSERT_EQ(ra.filters.size(), 5U);
    for (int op = 0; op < 4; ++op) {
        EXPECT_EQ(ra.filters[op].condition, op);
        EXPECT_EQ(ra.filters[op].number, 100 + op);
    }
    EXPECT_NE(ra.filters[4].pRegEx, nullptr);  // compiled on reading
    const CFilter& rb = Store::Filters()[1];
    EXPECT_EQ(rb.matchType, MatchType::Any);
    ASSERT_EQ(rb.filters.size(), 4U);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rb.filters[i].type, b.filters[i].type);
        EXPECT_EQ(rb.filters[i].condition, b.filters[i].condition);
        EXPECT_EQ(rb.filters[i].valueText, b.filters[i].valueText);
    }
    ASSERT_EQ(Store::Sets().size(), 2U);
    EXPECT_EQ(Store::Sets()[1].name, wxT("Zweiter"));
    EXPECT_EQ(Store::Sets()[0].local, (std::vector<bool>{true, false}));
    EXPECT_EQ(Store::Sets()[0].remote, (std::vector<bool>{false, true}));
    EXPECT_EQ(Store::Sets()[1].remote, (std::vector<bool>{true, true}));
    EXPECT_EQ(Store::Current(), 1U);
}

TEST_F(FilterStore, DefaultsAreReadButNeverWritten)
{
    // The default filter is a name condition on ".tmp", and its single set switches it on locally.
    const std::string defaults =
        Xml("<Filters>" + FilterXml("Default", CondXml("0", "3", ".tmp")) + "</Filters><Sets>" + SetXml("", 1) +
            "</Sets>");
    WriteFile(defaults_, defaults);
    CFilterManager manager;
    ASSERT_EQ(Names(), std::vector<std::string>{"Default"});
    // The loaded default filter applies to "a.tmp", which shows the defaults are active and not
    // just listed.
    EXPECT_TRUE(manager.FilenameFiltered(wxT("a.tmp"), wxT("/"), false, 1, true, S_IFREG | 0644, CTimestamp()));

    CFilterManager::ToggleFilters();
    ASSERT_TRUE(CFilterManager::FiltersDisabled());
    CFilterManager::SaveFilters();
    EXPECT_FALSE(CFilterManager::FiltersDisabled());  // saving switches filters on again
    // Saving leaves the defaults file byte for byte the same and writes the store into the
    // settings file instead.
    EXPECT_EQ(ReadFile(defaults_), defaults);
    ASSERT_TRUE(Exists(settings_));
    EXPECT_EQ(ks::test::Mode(settings_), 0600U);  // a new settings file
    EXPECT_NE(ReadFile(settings_).find("<Name>Default</Name>"), std::string::npos);
}

TEST_F(FilterStore, SaveOverAnUnreadableFileKeepsTheFileAndTheToggle)
{
    // Loading happens while the settings file is still missing, so the defaults are read; the
    // broken settings file is written only afterwards, so only the save runs into it.
    WriteFile(defaults_, Xml("<Filters>" + FilterXml("Default", CondXml("0", "3", ".tmp")) + "</Filters><Sets>" +
                             SetXml("", 1) + "</Sets>"));
    CFilterManager manager;
    CFilterManager::ToggleFilters();
    const std::string broken = "<Kestrelon3><Filters>";
    WriteFile(settings_, broken);

    // Unlike a successful save, this failed save leaves the filters switched off. It does not
    // overwrite the broken file, and it keeps the store in memory.
    CFilterManager::SaveFilters();
    ASSERT_EQ(errors_.boxes.size(), 1U);
    EXPECT_EQ(errors_.boxes[0].first, "Error loading xml file");
    EXPECT_NE(errors_.boxes[0].second.find("\n\nAny changes made to the filters could not be saved."),
              std::string::npos);
    EXPECT_EQ(ReadFile(settings_), broken);
    EXPECT_TRUE(CFilterManager::FiltersDisabled());
    EXPECT_EQ(Names(), std::vector<std::string>{"Default"});  // the store in memory stays
}

// Two forked processes each save their own store 25 times. Afterwards the file must load without
// an error box and hold all the filters of exactly one process, either 40 or 3, never a mix of
// both.
TEST_F(FilterStore, TwoProcessesSavingLeaveAWholeFile)
{
    WriteFile(settings_, Xml(""));
    auto saver = [](const wxString& name, int filters) {
        // Runs in the child's own copy of memory, so forgetting there does not affect the parent
        // or the other child.
        Store::Forget();
        CFilterManager manager;
        // The manager has read whatever the other process saved already:
        // each process saves only its own filters.
        Store::Filters().clear();
        for (int i = 0; i < filters; ++i) {
            CFilter f;
            f.name = wxString::Format("%s %d", name, i);
            CFilterCondition c;
            // Each value is 200 characters long, so the 40-filter file is far larger than the
            // 3-filter one.
            c.valueText = wxString('x', 200);
            f.filters.push_back(c);
            Store::Filters().push_back(f);
        }
        // One unnamed set with one flag per filter, so reading the file back keeps the set.
        Store::Sets() = {CFilterSet{wxString(), std::vector<bool>(filters), std::vector<bool>(filters)}};
        for (int round = 0; round < 25; ++round) {
            CFilterManager::SaveFilters();
        }
    };
    std::vector<pid_t> children;
    for (const auto& [name, count] : std::vector<std::pair<wxString, int>>{{wxT("first"), 40}, {wxT("second"), 3}}) {
        // The child runs the saver and ends with _exit, so it returns nothing to gtest and runs no
        // exit handlers in the copied test runner.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            saver(name, count);
            _exit(0);
        }
        children.push_back(pid);
    }
    // Waits for both children; a child that ends with a nonzero status or is killed by a signal
    // fails the test.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    Store::Forget();
    CFilterManager manager;
    EXPECT_TRUE(errors_.boxes.empty());
    const size_t n = Store::Filters().size();
    // The filter count shows which process saved last: 40 means every name must start with
    // "first", and 3 means every name must start with "second".
    ASSERT_TRUE(n == 40 || n == 3) << n;
    const wxString prefix = n == 40 ? wxT("first") : wxT("second");
    for (const CFilter& f : Store::Filters()) {
        EXPECT_TRUE(f.name.StartsWith(prefix));
    }
    EXPECT_EQ(Store::Sets().size(), 1U);
}

TEST_F(FilterStore, ShippedDefaultsEnableNothing)
{
    CFilterManager::SetStoreFiles(wxString::FromUTF8(settings_),
                                  wxString::FromUTF8(ks::test::SourceDir() + "/resources/defaultfilters.xml"));
    CFilterManager manager;
    EXPECT_TRUE(errors_.boxes.empty());
    // The shipped defaults file must load without any error box and give at least three filters
    // and one unnamed set, with none of the filters active.
    EXPECT_GE(Store::Filters().size(), 3U);
    ASSERT_EQ(Store::Sets().size(), 1U);
    EXPECT_TRUE(Store::Sets()[0].name.empty());
    EXPECT_FALSE(CFilterManager::HasActiveFilters(true));
    // Every filter is whole: each of its conditions survived the reading.
    const std::string text = ReadFile(ks::test::SourceDir() + "/resources/defaultfilters.xml");
    size_t conditions = 0;
    // Counts the occurrences of "<Type>" in the raw text as the number of conditions in the file.
    // This assumes the tag appears nowhere else. If the count equals the number read, no condition
    // was dropped while reading.
    for (size_t at = text.find("<Type>"); at != std::string::npos; at = text.find("<Type>", at + 1)) {
        ++conditions;
    }
    size_t read = 0;
    for (const CFilter& f : Store::Filters()) {
        read += f.filters.size();
        for (const CFilterCondition& c : f.filters) {
            // Each operator-4 condition must have a compiled regular expression after reading.
            EXPECT_TRUE(c.condition != 4 || c.pRegEx) << c.valueText;
        }
    }
    EXPECT_EQ(read, conditions);
}

}  // namespace
