// The system's secret settings: environment variables whose values are
// keys, markers or the maintainer value. Their readers take the names from
// here, and every listing of the environment (the environment log,
// OS_GET_ENV_VARS) leaves out each name of kSecretSettings, whatever words
// it holds. Names that carry a password by their words (PASS, PWD, SECRET,
// TOKEN, CREDENTIAL) and "$SYSUID..." are left out by alog_secret_variable
// as well.
//
// A new secret setting is named here and added to kSecretSettings.
#pragma once

#include <string_view>

inline constexpr const char* kSetMaintValue = "KIVO_MAINT_VALUE";        // the maintainer switch's value
inline constexpr const char* kSetMaintSwitch = "TWO_NUNS";               // holds the maintainer value to switch
inline constexpr const char* kSetPreauthMarker = "KIVO_PREAUTH_MARKER";  // prefix of a pre-authenticated password
inline constexpr const char* kSetMonitorKey = "KIVO_MONITOR_KEY";        // key of the session monitor's table
inline constexpr const char* kSetUtSecretKey = "KIVO_UT_SECRET_KEY";     // run-time cipher key
inline constexpr const char* kSetUtCtrPrefix = "KIVO_UT_CTR_PREFIX";     // its counter prefix
inline constexpr const char* kSetFekMarker = "KIVO_FEK_MARKER";          // marker of a valid pass phrase
inline constexpr const char* kSetInstallId = "KIVO_INSTALL_ID";          // key material of pass-phrase blocks
inline constexpr const char* kSetPswd = "KIVO_PSWD";                     // a password handed to the session

inline constexpr const char* kSecretSettings[] = {
    kSetMaintValue, kSetMaintSwitch, kSetPreauthMarker, kSetMonitorKey,
    kSetUtSecretKey, kSetUtCtrPrefix, kSetFekMarker,    kSetInstallId, kSetPswd,
};

// True when `name` (a variable name, without "=value") is one of the
// secret settings.
inline bool secret_setting(std::string_view name) {
  for (const char* s : kSecretSettings)
    if (name == s) return true;
  return false;
}
