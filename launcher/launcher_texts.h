#pragma once

// Every text the launcher shows or writes, in UTF-8. They are the service's
// own wording and stay exactly as they are.

namespace ks::launcher::texts {

inline constexpr char kAlreadyRunning[] = "已经有一个程序正在运行!";
inline constexpr char kSocketStartFailed[] = "Windows 套接字初始化失败。";
inline constexpr char kLauncherStarted[] = "启动客户端";

inline constexpr char kTypedUserLabel[] = "输入的用户名是：";
inline constexpr char kTypedPasswordLabel[] = "   输入的密码是：";
inline constexpr char kEmptyCredentials[] = "用户名与密码不能为空";
inline constexpr char kNoServerConfig[] = "无法获取服务器信息，请检查配置";
inline constexpr char kVerifying[] = "正在验证用户名和密码，请等待。。。";

inline constexpr char kWrongPasswordBefore[] = "密码错误，还有";
inline constexpr char kWrongPasswordAfter[] = "次输入机会";
inline constexpr char kNoUser[] = "没有用户名";
inline constexpr char kUserLocked[] = "用户被锁定";
inline constexpr char kAccountExpired[] = "账号已过期";
inline constexpr char kLoginFailed[] = "登录失败";

// Ours, in the same wording: the client beside the launcher could not be
// started. The status line adds the separator and the reason (the system's
// text for a reason not named here); the log and the status line's tooltip
// add a blank, the program's path, the separator and the system's text.
inline constexpr char kClientNotStarted[] = "无法启动客户端";
inline constexpr char kReasonSeparator[] = "：";
inline constexpr char kClientMissing[] = "程序文件不存在";
inline constexpr char kClientNotExecutable[] = "程序文件不可执行";
inline constexpr char kClientNotAProgram[] = "程序文件格式无效";

inline constexpr char kLoginButton[] = "登录";
inline constexpr char kCloseButton[] = "X";
inline constexpr char kAboutMenuEntry[] = "关于 Tessaline(&A)...";
inline constexpr char kAboutCaption[] = "关于 Tessaline";
inline constexpr char kAboutVersionLine[] = "Tessaline，1.0 版";
inline constexpr char kAboutSecondLine[] = "晨帆云盘登录程序";
inline constexpr char kAboutOk[] = "确定";

// What stands in the log where a password would.
inline constexpr char kPasswordMask[] = "******";

}  // namespace ks::launcher::texts
