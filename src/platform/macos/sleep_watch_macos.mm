#include "platform/sleep_watch.h"

#import <AppKit/AppKit.h>

namespace {

// The workspace posts will-sleep before the machine sleeps and did-wake after it woke, on the
// main queue, which is the thread Qt's event loop runs on.
class WorkspaceSleepWatch final : public SleepWatch {
public:
    WorkspaceSleepWatch()
    {
        NSNotificationCenter *center = [[NSWorkspace sharedWorkspace] notificationCenter];
        NSOperationQueue *main = [NSOperationQueue mainQueue];
        _willSleep = [center addObserverForName:NSWorkspaceWillSleepNotification
                                         object:nil
                                          queue:main
                                     usingBlock:^(NSNotification *) { Q_EMIT sleeping(); }];
        _didWake = [center addObserverForName:NSWorkspaceDidWakeNotification
                                       object:nil
                                        queue:main
                                   usingBlock:^(NSNotification *) { Q_EMIT woke(); }];
#if !__has_feature(objc_arc)
        [_willSleep retain];
        [_didWake retain];
#endif
    }

    ~WorkspaceSleepWatch() override
    {
        // After this no block runs: they hold a pointer to this object.
        NSNotificationCenter *center = [[NSWorkspace sharedWorkspace] notificationCenter];
        [center removeObserver:_willSleep];
        [center removeObserver:_didWake];
#if !__has_feature(objc_arc)
        [_willSleep release];
        [_didWake release];
#endif
    }

private:
    id _willSleep = nil;
    id _didWake = nil;
};

} // namespace

std::unique_ptr<SleepWatch> systemSleepWatch(QString *)
{
    return std::make_unique<WorkspaceSleepWatch>();
}
