#pragma once

#include <QStringList>
#include <QCoroTask>

// One coroutine per tvx-cli command: takes the command's arguments, answers the exit code.
// The command table in tvx_cli.cpp checks the argument count first.
namespace cli {

// account_commands.cpp: the session and the account console.
QCoro::Task<int> registerCommand(QStringList args);
QCoro::Task<int> loginCommand(QStringList args);
QCoro::Task<int> resendCommand(QStringList args);
QCoro::Task<int> resetPasswordCommand(QStringList args);
QCoro::Task<int> whoamiCommand(QStringList args);
QCoro::Task<int> logoutCommand(QStringList args);
QCoro::Task<int> devicesCommand(QStringList args);
QCoro::Task<int> removeDeviceCommand(QStringList args);
QCoro::Task<int> ordersCommand(QStringList args);
QCoro::Task<int> nicknameCommand(QStringList args);
QCoro::Task<int> emailCommand(QStringList args);
QCoro::Task<int> passwordCommand(QStringList args);

// service_commands.cpp: servers, profiles, plans and subscriptions.
QCoro::Task<int> serversCommand(QStringList args);
QCoro::Task<int> issueCommand(QStringList args);
QCoro::Task<int> identityCommand(QStringList args);
QCoro::Task<int> plansCommand(QStringList args);
QCoro::Task<int> subscriptionCommand(QStringList args);
QCoro::Task<int> buyCommand(QStringList args);
QCoro::Task<int> proxyCommand(QStringList args);

} // namespace cli
