// Text wrapping measured on a real display with fixed fonts: the break
// rules of Western and of Chinese text, unwrapping, the sizer walk and the
// search for a dialog's width.

#include "interface/app/wrap_engine.h"

#include "gui_session.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ks::test::GuiSession;

class WrapGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        frame_ = new wxFrame(nullptr, wxID_ANY, wxS("wrap"));
        frame_->SetFont(wxFont(wxFontInfo(10).FaceName(wxS("DejaVu Sans Mono"))));
        charWidth_ = frame_->GetTextExtent(wxS("m")).x;
    }
    void TearDown() override
    {
        CWrapEngine::SetLanguageCodeSource({});
        frame_->Destroy();
    }

    wxFrame* frame_{};
    int charWidth_{};
};

struct WrapCase
{
    const char* text;
    int maxChars;  // the maximum in character widths of the fixed font
    int extraPixels;
    const char* expected;
};

TEST_F(WrapGui, WesternBreakRules)
{
    const WrapCase cases[] = {
        // A line needs room for two more blanks, or it ends at the segment.
        {"aaa bbb ccc ddd", 8, 0, "aaa bbb\nccc ddd"},
        {"aaa bbb ccc ddd", 8, 1, "aaa bbb\nccc ddd"},
        {"aaa bbb", 7, 1, "aaa bbb"},
        {"aaa bbb", 6, 1, "aaa\nbbb"},
        {"short", 40, 0, "short"},
        // A long name without a URL start stays whole on a line of its own.
        {"Could not open documents/reports/2026/annual-summary.txt today", 12, 0,
         "Could not\nopen\ndocuments/reports/2026/annual-summary.txt\ntoday"},
        // A URL breaks after "/", "?" and "&", never inside "://".
        {"Visit https://example.com/download/files?id=1&lang=en today", 16, 0,
         "Visit https://\nexample.com/\ndownload/files?\nid=1&lang=en\ntoday"},
        // A URL segment too wide for any line gets a line of its own and
        // keeps the "/" it ends with.
        {"Get http://example.com/averyveryverylongname/x today", 16, 0,
         "Get http://\nexample.com/\naveryveryverylongname/\nx today"},
        // "&&" measures as one "&".
        {"a && b", 5, 0, "a && b"},
    };
    for (const WrapCase& c : cases) {
        CWrapEngine engine;
        wxString text = wxString::FromUTF8(c.text);
        EXPECT_TRUE(engine.WrapText(frame_, text, c.maxChars * charWidth_ + c.extraPixels));
        EXPECT_EQ(text.utf8_string(), c.expected) << c.text << " at " << c.maxChars;
    }
}

TEST_F(WrapGui, UnwrapTakesOutTheBreaks)
{
    struct Case
    {
        const char* language;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "aaa bbb\nccc", "aaa bbb ccc"},
        {"en_US", "Save &&\nquit now", "Save && quit now"},
        {"en_US", "line\r\nnext", "line next"},
        {"zh_CN", "一二三\n四。五六", "一二三四。五六"},
        {"zh_CN", "中文\nabc", "中文 abc"},  // an English run after a break gets a blank
        {"zh_CN", "abc\ndef", "abc def"},
        {"zh_CN", "\xe6\x96\x87\n(&F)", "\xe6\x96\x87(&F)"},
        {"ja_JP", "一二\n三", "一二 三"},
    };
    for (const Case& c : cases) {
        const std::string language = c.language;
        CWrapEngine::SetLanguageCodeSource([language] { return wxString::FromUTF8(language); });
        CWrapEngine engine;
        EXPECT_EQ(engine.UnwrapText(wxString::FromUTF8(c.text)).utf8_string(), c.expected) << c.text;
    }

    CWrapEngine::SetLanguageCodeSource([] { return wxS("en_US"); });
    CWrapEngine engine;
    for (const char* original : {"Save && quit now and then", "one two three four five six"}) {
        wxString text = wxString::FromUTF8(original);
        ASSERT_TRUE(engine.WrapText(frame_, text, 8 * charWidth_));
        EXPECT_NE(text.Find('\n'), wxNOT_FOUND) << original;
        EXPECT_EQ(engine.UnwrapText(text).utf8_string(), original);
    }
}

TEST_F(WrapGui, ChineseBreakRules)
{
    CWrapEngine::SetLanguageCodeSource([] { return wxS("zh_CN"); });
    frame_->SetFont(wxFont(wxFontInfo(10).FaceName(wxS("WenQuanYi Micro Hei"))));
    const int cjk = frame_->GetTextExtent(wxString::FromUTF8("一")).x;
    {
        // Never before the ideographic full stop.
        CWrapEngine engine;
        wxString text = wxString::FromUTF8("一二三四。五六");
        ASSERT_TRUE(engine.WrapText(frame_, text, 4 * cjk + cjk / 2));
        EXPECT_EQ(text.utf8_string(), "一二三\n四。五六");
    }
    {
        // Nor before the fullwidth comma and colon.
        CWrapEngine engine;
        wxString text = wxString::FromUTF8("一二三四，五六七八：九十");
        ASSERT_TRUE(engine.WrapText(frame_, text, 4 * cjk + cjk / 2));
        for (const char* noWrap : {"\n，", "\n："}) {
            EXPECT_EQ(text.utf8_string().find(noWrap), std::string::npos) << text.utf8_string();
        }
    }
    {
        // English runs break only at blanks or where the run begins.
        CWrapEngine engine;
        const wxString original = wxString::FromUTF8("请连接服务器example.com然后上传文件 hello world 完成");
        wxString text = original;
        ASSERT_TRUE(engine.WrapText(frame_, text, 6 * cjk));
        const std::string wrapped = text.utf8_string();
        EXPECT_NE(wrapped.find('\n'), std::string::npos);
        for (const char* word : {"example.com", "hello", "world"}) {
            EXPECT_NE(wrapped.find(word), std::string::npos) << word << " was broken: " << wrapped;
        }
    }
    {
        // A character wider than the maximum: failure, text unchanged.
        CWrapEngine engine;
        wxString text = wxString::FromUTF8("一二三");
        EXPECT_FALSE(engine.WrapText(frame_, text, cjk / 2));
        EXPECT_EQ(text.utf8_string(), "一二三");
    }
}

// A panel with a notebook page and a static box, each holding a long text;
// shown, or as a dialog is before it is first shown.
struct SizerFixture
{
    explicit SizerFixture(wxWindow* parent, bool show = true)
    {
        const wxString lorem = wxS("This text is rather long and has to be wrapped to fit into a narrow dialog window");
        panel = new wxPanel(parent);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        top = new wxStaticText(panel, wxID_ANY, lorem);
        sizer->Add(top, 0, wxALL, 5);
        auto* book = new wxNotebook(panel, wxID_ANY);
        auto* page = new wxPanel(book);
        auto* pageSizer = new wxBoxSizer(wxVERTICAL);
        inPage = new wxStaticText(page, wxID_ANY, lorem);
        pageSizer->Add(inPage, 0, wxALL, 5);
        page->SetSizer(pageSizer);
        book->AddPage(page, wxS("Page"));
        sizer->Add(book, 0, wxALL | wxEXPAND, 5);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, panel, wxS("Box"));
        inBox = new wxStaticText(box->GetStaticBox(), wxID_ANY, lorem);
        box->Add(inBox, 0, wxALL, 5);
        sizer->Add(box, 0, wxALL | wxEXPAND, 5);
        panel->SetSizerAndFit(sizer);
        parent->SetClientSize(panel->GetSize());
        if (show) {
            parent->Show();
            wxTheApp->Yield();  // the notebook's pages get their sizes
        }
    }
    wxPanel* panel;
    wxStaticText* top;
    wxStaticText* inPage;
    wxStaticText* inBox;
};

TEST_F(WrapGui, RecursiveWrapReachesNotebooksAndStaticBoxes)
{
    SizerFixture fixture(frame_);
    CWrapEngine engine;
    const int result = engine.WrapRecursive(fixture.panel, fixture.panel->GetSizer(), 250);
    EXPECT_EQ(result, CWrapEngine::wrapResultWrapped);
    for (wxStaticText* text : {fixture.top, fixture.inPage, fixture.inBox}) {
        EXPECT_NE(text->GetLabel().Find('\n'), wxNOT_FOUND);
        EXPECT_LE(text->GetBestSize().x, 250);
    }
    EXPECT_EQ(engine.WrapRecursive(fixture.panel, fixture.panel->GetSizer(), 0), CWrapEngine::wrapResultFailed);

    engine.UnwrapRecursive(fixture.panel, fixture.panel->GetSizer());
    for (wxStaticText* text : {fixture.top, fixture.inPage, fixture.inBox}) {
        EXPECT_EQ(text->GetLabel().Find('\n'), wxNOT_FOUND);
    }
}

TEST_F(WrapGui, NotebookPagesWrapToTheWidthBeforeTheFirstShow)
{
    SizerFixture fixture(frame_, false);
    CWrapEngine engine;
    EXPECT_EQ(engine.WrapRecursive(fixture.panel, fixture.panel->GetSizer(), 250), CWrapEngine::wrapResultWrapped);
    const int top = fixture.top->GetBestSize().x;
    const int inPage = fixture.inPage->GetBestSize().x;
    EXPECT_LE(inPage, 250);
    // Only the notebook's frame narrower than the text beside it.
    EXPECT_GT(inPage, top - 4 * charWidth_) << "top " << top << ", in the page " << inPage;
}

double Ratio(wxWindow* window)
{
    const wxSize size = window->GetSizer()->GetMinSize();
    return static_cast<double>(size.x) / size.y;
}

TEST_F(WrapGui, WrapToRatioFindsTheNearestWidthAndDropsFittingWindows)
{
    SizerFixture fixture(frame_);
    const double before = Ratio(fixture.panel);
    ASSERT_GT(before, 2.0);

    // Every wrap width the search could choose, tried by hand.
    double bestByHand = before - 1.5;
    {
        CWrapEngine engine;
        const int width = fixture.panel->GetSizer()->GetMinSize().x;
        for (int w = 100; w <= width; w += 2) {
            if (!(engine.WrapRecursive(fixture.panel, fixture.panel->GetSizer(), w) & CWrapEngine::wrapResultFailed)) {
                fixture.panel->GetSizer()->Layout();
                if (fixture.panel->GetSizer()->GetMinSize().x <= w) {
                    bestByHand = std::min(bestByHand, std::fabs(Ratio(fixture.panel) - 1.5));
                }
            }
            engine.UnwrapRecursive(fixture.panel, fixture.panel->GetSizer());
            fixture.panel->GetSizer()->Layout();
        }
    }

    auto* small = new wxPanel(frame_);
    small->SetSizer(new wxBoxSizer(wxVERTICAL));
    small->GetSizer()->Add(new wxStaticText(small, wxID_ANY, wxS("tiny")));
    small->Layout();

    std::vector<wxWindow*> windows{small, fixture.panel};
    CWrapEngine engine;
    EXPECT_TRUE(engine.WrapToRatio(windows, 1.5));
    EXPECT_EQ(windows, std::vector<wxWindow*>{fixture.panel}) << "the small window fits at every width";
    EXPECT_LE(std::fabs(Ratio(fixture.panel) - 1.5), bestByHand + 0.1);
    EXPECT_LT(Ratio(fixture.panel), before);

    // Already narrow enough: nothing changes.
    std::vector<wxWindow*> again{small};
    EXPECT_TRUE(engine.WrapToRatio(again, 100.0));
    EXPECT_EQ(static_cast<wxStaticText*>(small->GetChildren().front())->GetLabel(), wxS("tiny"));

    std::vector<wxWindow*> noSizer{new wxPanel(frame_)};
    EXPECT_FALSE(engine.WrapToRatio(noSizer, 1.5));
}

}  // namespace
