#pragma once

// The root of every listener of the real-time layer. The listener sets hold
// objects of this type weakly; an event goes only to the entries that adopt
// its interface.
class RtcListener {
public:
    virtual ~RtcListener();
};
