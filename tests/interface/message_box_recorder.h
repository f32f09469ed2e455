#pragma once

// Records the client's message boxes in place of showing them (the test hook
// of wxMessageBoxEx), answering each with `answer` (OK unless a test sets
// another button).

#include "interface/app/message_box.h"

#include <string>
#include <utility>
#include <vector>

namespace ks::test {

struct RecordedBox
{
    std::string caption;
    std::string text;
    long style{};
};

class MessageBoxRecorder
{
public:
    MessageBoxRecorder()
    {
        previous_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long style) {
            boxes.push_back({caption.utf8_string(), message.utf8_string(), style});
            return answer;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook(std::move(previous_)); }

    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<RecordedBox> boxes;
    int answer{wxOK};

private:
    MessageBoxHook previous_;
};

}  // namespace ks::test
