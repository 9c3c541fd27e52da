/*
 * Works out where the update check connects and checks addresses before they are used.
 * UpdateBaseUrl takes GRIDPORT_UPDATE_URL when it is set and not empty, else the build's
 * GRIDPORT_UPDATE_BASE_URL, else kDefaultUpdateBaseUrl. UpdateResourceUrl then appends a resource
 * path to that base. IsWebAddress accepts only printable-ASCII http or https text that has a host.
 */
#include "app/update_server.h"

#include <cstdlib>

#ifndef GRIDPORT_UPDATE_BASE_URL
#define GRIDPORT_UPDATE_BASE_URL nullptr
#endif

namespace gridport {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string BuiltInUpdateBaseUrl() {
  const char* configured = GRIDPORT_UPDATE_BASE_URL;
  // A build that defines an empty string gets the default, the same as an undefined one.
  return configured != nullptr && configured[0] != '\0' ? configured : kDefaultUpdateBaseUrl;
}

std::string ChooseUpdateBaseUrl(const char* environment, std::string_view built_in) {
  if (environment != nullptr && environment[0] != '\0') return environment;
  return std::string(built_in);
}

std::string UpdateBaseUrl() { return ChooseUpdateBaseUrl(std::getenv("GRIDPORT_UPDATE_URL"), BuiltInUpdateBaseUrl()); }

std::string UpdateResourceUrl(std::string_view base, std::string_view resource) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += resource;
  return url;
}

bool IsWebAddress(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  size_t host = 0;
  if (StartsWithNoCase(text, "http://")) host = 7;
  else if (StartsWithNoCase(text, "https://")) host = 8;
  else return false;
  // The authority ends at the first "/", "?" or "#"; it must hold a host
  // name, not only user information or a port.
  const size_t end = text.find_first_of("/?#", host);
  std::string_view authority = text.substr(host, end == std::string_view::npos ? std::string_view::npos : end - host);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An authority such as ":8080", or one left empty by "user@", has no host, so the text is
  // rejected.
  return !authority.empty() && authority.front() != ':';
}

}  // namespace gridport
