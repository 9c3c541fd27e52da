#include "openxml/xml_markup_compat.h"

#include <algorithm>

namespace gridport {
namespace {

// Namespaces whose elements the package reader reads: an Ignorable list that names them does
// not drop them (ECMA-376 Part 3 ignores only namespaces the consumer does not understand).
constexpr std::string_view kUnderstoodNamespaces[] = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
    "http://schemas.openxmlformats.org/package/2006/relationships",
};

bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void TXMLMarkupCompat::Clear() {
  bindings_.clear();
  ignorable_.clear();
  frames_.clear();
  skip_ = 0;
  end_pending_ = false;
  active_ = false;
}

void TXMLMarkupCompat::NoteAttribute(std::string_view name, std::string_view value) {
  if (name.substr(0, 6) == "xmlns:") {
    const std::string_view prefix = name.substr(6);
    TNamespaceKind kind = nkOther;
    if (value == kMarkupCompatNamespace) {
      kind = nkMarkupCompat;
    } else if (std::find(std::begin(kUnderstoodNamespaces), std::end(kUnderstoodNamespaces), value) !=
               std::end(kUnderstoodNamespaces)) {
      kind = nkUnderstood;
    }
    auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const TBinding& b) { return b.Prefix == prefix; });
    if (it != bindings_.end()) {
      it->Kind = kind;
    } else if (bindings_.size() < kMaxPrefixes) {
      bindings_.push_back({std::string(prefix), kind});
    } else {
      return;
    }
    if (kind == nkMarkupCompat) active_ = true;
    return;
  }
  // p:Ignorable: a list of prefixes separated by white space.
  const std::string_view listed_by = name.substr(0, name.size() - 10);
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && IsXMLSpace(value[at])) ++at;
    std::size_t end = at;
    while (end < value.size() && !IsXMLSpace(value[end])) ++end;
    if (end == at) break;
    const std::string_view prefix = value.substr(at, end - at);
    at = end;
    const bool known = std::any_of(ignorable_.begin(), ignorable_.end(), [&](const TIgnorable& i) {
      return i.Prefix == prefix && i.ListedBy == listed_by;
    });
    if (known) continue;
    if (ignorable_.size() >= kMaxPrefixes) break;
    ignorable_.push_back({std::string(listed_by), std::string(prefix)});
  }
}

TXMLMarkupCompat::TNamespaceKind TXMLMarkupCompat::KindOf(std::string_view prefix) const {
  for (const TBinding& b : bindings_)
    if (b.Prefix == prefix) return b.Kind;
  return nkOther;
}

bool TXMLMarkupCompat::IsIgnorable(std::string_view prefix) const {
  for (const TIgnorable& i : ignorable_)
    if (i.Prefix == prefix && KindOf(i.ListedBy) == nkMarkupCompat) return true;
  return false;
}

TXMLMarkupCompat::TAction TXMLMarkupCompat::ActionFor(std::string_view name) const {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return maNone;
  const std::string_view prefix = name.substr(0, colon);
  const TNamespaceKind kind = KindOf(prefix);
  if (kind == nkMarkupCompat) {
    const std::string_view local = name.substr(colon + 1);
    if (local == "AlternateContent") return maAlternate;
    if (local == "Choice") return maChoice;
    if (local == "Fallback") return maFallback;
    return maSkip;  // no other element of the namespace carries content
  }
  return kind != nkUnderstood && IsIgnorable(prefix) ? maSkip : maNone;
}

bool TXMLMarkupCompat::SwallowsStart(std::string_view name, int depth, bool empty) {
  if (skip_ > 0) {
    if (!empty) ++skip_;
    return true;
  }
  const TAction action = active_ ? ActionFor(name) : maNone;
  if (!frames_.empty() && frames_.back().Alternate) {
    // A child of an AlternateContent: its first Fallback is taken, every Choice (none
    // of whose required namespaces is understood) and anything else dropped.
    TFrame& block = frames_.back();
    if (action == maFallback && !block.FallbackTaken) {
      block.FallbackTaken = true;
      if (!empty) frames_.push_back({depth, false, false});
    } else {
      BeginSkip(empty);
    }
    return true;
  }
  switch (action) {
    case maNone:
      return false;
    case maAlternate:
      // Here every open block has its Fallback open above it: two frames a block.
      if (frames_.size() / 2 >= kMaxBlockNesting) {
        BeginSkip(empty);
      } else if (!empty) {
        frames_.push_back({depth, true, false});
      }
      return true;
    default:  // ignorable, or a Choice or Fallback outside a block
      BeginSkip(empty);
      return true;
  }
}

bool TXMLMarkupCompat::SwallowsEnd(int depth, bool empty) {
  if (end_pending_) {
    end_pending_ = false;
    return true;
  }
  if (skip_ > 0) {
    if (!empty) --skip_;
    return true;
  }
  // The reader pairs ends with starts by depth alone, as it does for built elements.
  if (!empty && !frames_.empty() && depth == frames_.back().Depth - 1) {
    frames_.pop_back();
    return true;
  }
  return false;
}

}  // namespace gridport
