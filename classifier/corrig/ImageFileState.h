#pragma once
// Process-wide state of the image files, private to their sources: the table of shared
// datasets, the global lock and the trace stream.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <gdal.h>

#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Mutex.h"

namespace Corrig::imagefile {

using HandlesMap = std::map<std::string, std::pair<GDALDatasetH, int32_t>>;

// Never destroyed: image files that outlive static destruction must still find it. It is held
// in static storage and empty once every file is closed, so an unloaded module leaves none of it.
HandlesMap& handles();
// Null until initLibrary has run.
Fenwar::Mutex* globalLock();
Fenwar::Msg& trace();

// Holds the global lock (when it exists) for a scope.
class Guard {
public:
    Guard() : lock(globalLock())
    {
        if (lock)
            lock->lock();
    }
    ~Guard()
    {
        if (lock)
            lock->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Fenwar::Mutex* lock;
};

// GDAL's last error text of this thread (empty when there is none).
std::string lastGdalError();

} // namespace Corrig::imagefile
