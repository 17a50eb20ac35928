#include <QColor>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include "testing/QtApp.h"

namespace {

// The controls scale pictures with Qt's image code, which cuts the work into tasks for Qt's
// thread pool, each made on this thread and freed on the pool's. With more pictures than the
// pool has threads, some tasks go to a thread that is already running, handed over by Qt's own
// locks alone: the thread sanitizer passes that hand-over only while Qt allocates and frees its
// tasks with its own allocator, not through the refused allocations this program links.
TEST(RefusedAllocation, QtsImageTasksKeepQtsAllocator)
{
    fixture::qtApp();
    QImage source(640, 640, QImage::Format_RGB32);
    source.fill(QColor(10, 120, 200));
    const int pictures = QThread::idealThreadCount() + 2;
    for (int i = 0; i < pictures; ++i) {
        const QImage scaled = source.scaled(600 - i, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_EQ(scaled.size(), QSize(600 - i, 600));
        EXPECT_EQ(scaled.pixel(300 - i, 300), source.pixel(0, 0));
    }
}

} // namespace
