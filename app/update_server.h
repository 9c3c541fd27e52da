// Where the update check asks: a base address (scheme, host, optional port
// and path prefix) and the two fixed resource paths under it.
//
// The base address comes from, in order: the environment variable
// GRIDPORT_UPDATE_URL when it is set and not empty (tests, sites that mirror
// the server), else the address the build was configured with
// (-DGRIDPORT_UPDATE_BASE_URL=...), else kDefaultUpdateBaseUrl.
#pragma once

#include <string>
#include <string_view>

namespace gridport {

inline constexpr const char* kDefaultUpdateBaseUrl = "https://update.gridport.example";
inline constexpr const char* kVersionResource = "/Soft/Update/Gridport/Version.txt";
inline constexpr const char* kDownloadResource = "/Soft/Update/Gridport/Download.txt";

// The base address compiled into this build.
std::string BuiltInUpdateBaseUrl();

// The environment's address when `environment` is set and not empty, else
// the built-in one.
std::string ChooseUpdateBaseUrl(const char* environment, std::string_view built_in);

// ChooseUpdateBaseUrl(getenv("GRIDPORT_UPDATE_URL"), BuiltInUpdateBaseUrl()).
std::string UpdateBaseUrl();

// base + resource, without a doubled "/" when the base ends in one or more.
std::string UpdateResourceUrl(std::string_view base, std::string_view resource);

// True for an absolute http or https address (scheme in any case) with a
// host, made of printable ASCII only: no blank, control character or 8-bit
// byte, so that what the shell is handed is exactly what was checked.
bool IsWebAddress(std::string_view text);

}  // namespace gridport
