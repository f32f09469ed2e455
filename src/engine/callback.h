#pragma once

// A call without arguments that one object hands to another, for example to
// be called on a foreign thread at a precise moment.
class CCallback
{
public:
    virtual ~CCallback() = default;
    virtual void operator()() = 0;
};
