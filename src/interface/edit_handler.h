#pragma once

// The kinds of files opened for editing. A queue item of an edit transfer
// carries its kind; every ordinary transfer carries `none`. Until the
// handler of edited files exists, no file is ever being edited: Create()
// makes nothing and Get() answers that there is no handler.

class CEditHandler final
{
public:
    enum fileType : unsigned char
    {
        local = 0,
        remote = 1,
        none = 255
    };

    static CEditHandler* Create() { return nullptr; }
    static CEditHandler* Get() { return nullptr; }
};
