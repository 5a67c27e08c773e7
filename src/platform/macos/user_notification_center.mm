// Notices through the system's user-notification framework: one notice of this program at a
// time (identifier "0" replaces the one before), the badge set, and the notice shown while the
// program is in front. Objective-C++ with ARC; built on macOS only.
#include "platform/desktop_platform.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

// Shows notices that arrive while the program is in front, as it does when it is behind.
@interface TvxNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation TvxNotificationDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter *)center
       willPresentNotification:(UNNotification *)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions options))completionHandler
{
    (void)center;
    (void)notification;
    completionHandler(UNNotificationPresentationOptionSound | UNNotificationPresentationOptionBadge
                      | UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}
@end

namespace {

QString errorText(NSError *error)
{
    return error ? QString::fromNSString(error.localizedDescription) : QString();
}

class UserNotificationCenter final : public DesktopPlatform::NotificationCenter {
public:
    QCoro::Task<QString> initialize() override
    {
        // No permission is asked here: the connect screen asks through the permission facility.
        // A program outside an app bundle has no notification centre at all.
        if (NSBundle.mainBundle.bundleIdentifier == nil)
            co_return QStringLiteral("not running from an app bundle");
        _delegate = [[TvxNotificationDelegate alloc] init];
        UNUserNotificationCenter *center = UNUserNotificationCenter.currentNotificationCenter;
        center.delegate = _delegate;
        [center setNotificationCategories:[NSSet set]];
        co_return QString();
    }

    QCoro::Task<QString> show(QString title, QString body) override
    {
        UNMutableNotificationContent *content = [[UNMutableNotificationContent alloc] init];
        content.title = title.toNSString();
        content.body = body.toNSString();
        content.sound = UNNotificationSound.defaultSound;
        content.badge = @1;
        // The same identifier every time: the new notice replaces the last one.
        UNNotificationRequest *request = [UNNotificationRequest requestWithIdentifier:@"0" content:content trigger:nil];

        auto promise = std::make_shared<QPromise<QString>>();
        QFuture<QString> done = promise->future();
        promise->start();
        [UNUserNotificationCenter.currentNotificationCenter addNotificationRequest:request
                                                             withCompletionHandler:^(NSError *error) {
                                                               promise->addResult(errorText(error));
                                                               promise->finish();
                                                             }];
        co_return co_await done;
    }

private:
    TvxNotificationDelegate *_delegate = nil;
};

} // namespace

std::unique_ptr<DesktopPlatform::NotificationCenter> DesktopPlatform::makeUserNotificationCenter()
{
    return std::make_unique<UserNotificationCenter>();
}
