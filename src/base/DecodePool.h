#pragma once

#include <QThreadPool>

namespace tavrenhold {

// A pool of one worker for decoding pictures off the GUI thread, one per `Owner` type: decodes run
// one at a time, so a run of large pictures never holds several full-size buffers at once, and the
// global pool's workers stay free. The worker's thread ends as soon as its queue is empty rather
// than 30 s later. Made on first use and kept for the whole run (never destroyed, so nothing waits
// for it at exit).
template <typename Owner>
[[nodiscard]] QThreadPool &decodePool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(0);
        return p;
    }();
    return *pool;
}

} // namespace tavrenhold
