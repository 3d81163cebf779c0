#ifndef TAVRIN_GUI_CORESIGNALGUARD_H
#define TAVRIN_GUI_CORESIGNALGUARD_H

#include "sync.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <vector>

// What a model's core-signal handlers hold instead of the model: they run on
// the raising core thread and post a queued call only under the guard's
// lock, so a call is either posted to a live model (and dropped with the
// model's pending events if it goes first) or not at all. The model clears
// the pointer in its destructor before it disconnects, since a handler may
// already be running when the disconnection returns.
template <typename Model>
struct CoreSignalGuard {
    Mutex cs;
    Model* model GUARDED_BY(cs) = nullptr;
    // Touched on the GUI thread only.
    std::vector<boost::signals2::connection> connections;

    void Attach(Model* m)
    {
        ExclusiveLock<Mutex> lock(cs);
        model = m;
    }
    void Detach()
    {
        ExclusiveLock<Mutex> lock(cs);
        model = nullptr;
    }
    void Disconnect()
    {
        for (boost::signals2::connection& connection : connections)
            connection.disconnect();
        connections.clear();
    }
    // Runs post(model) under the lock while a model is attached.
    template <typename Post>
    void PostToModel(Post post)
    {
        ExclusiveLock<Mutex> lock(cs);
        if (model)
            post(model);
    }
};

#endif // TAVRIN_GUI_CORESIGNALGUARD_H
