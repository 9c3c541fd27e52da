// Markup compatibility (ECMA-376 Part 3) while a part is parsed: newer writers (Excel 2010 and
// later, Hancom Office) wrap content for their own extensions in mc:AlternateContent blocks and
// name the namespaces of their extension elements in mc:Ignorable. The reader understands none
// of the namespaces a Choice requires, so an AlternateContent stands for the children of its
// Fallback (nothing without one), and the elements of an ignorable namespace are dropped with
// their content: the element tree then holds, in place, what a consumer of the original format
// sees, and counts and indices (font ids, format ids) stay right.
//
// Prefixes are bound for the rest of the part once declared (xmlns:p="..."), wherever the
// declaration stands; writers declare each prefix once, on the root or on the block that uses
// it. Nothing is done in a part that binds no prefix to the markup-compatibility namespace.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gridport {

inline constexpr std::string_view kMarkupCompatNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

class TXMLMarkupCompat {
 public:
  // What a prefixed element name stands for, by the namespace its prefix is bound to.
  enum TAction : std::uint8_t {
    maNone,         // an ordinary element
    maSkip,         // dropped with its content: an ignorable namespace, or a markup element out of place
    maAlternate,    // mc:AlternateContent
    maChoice,       // mc:Choice
    maFallback,     // mc:Fallback
  };

  // Forgets the part's declarations and open blocks.
  void Clear();

  // Whether the part has bound a prefix to the markup-compatibility namespace.
  bool Active() const { return active_; }
  // Whether an element is being dropped or a block is open: the reader then takes every tag
  // through the general scan, which reports each start and end here.
  bool Busy() const { return skip_ > 0 || end_pending_ || !frames_.empty(); }

  // Whether an attribute name is a namespace declaration (xmlns:p) or an Ignorable list
  // (p:Ignorable), the only attributes NoteAttribute acts on.
  static bool Concerns(std::string_view name) {
    return (name.size() > 6 && std::memcmp(name.data(), "xmlns:", 6) == 0) ||
           (name.size() > 10 && std::memcmp(name.data() + name.size() - 10, ":Ignorable", 10) == 0);
  }
  void NoteAttribute(std::string_view name, std::string_view value);

  // The action for an element name by its prefix alone (maNone for a name without one).
  TAction ActionFor(std::string_view name) const;

  // A start tag at depth (the element's own: 1 for the root). True when the element is not
  // to be built: it is dropped, or stands for its Fallback's children, or it is that Fallback,
  // or it lies inside an element being dropped. The reader calls it for every start while
  // Busy(), else only for prefixed names while Active().
  bool SwallowsStart(std::string_view name, int depth, bool empty);
  // The general scan reports an empty-element tag as a start and an end: after a swallowed
  // one, its end is swallowed too.
  void ExpectEmptyEnd() { end_pending_ = true; }
  // An end tag while Busy(); depth is the reader's after the end. True when it ends something
  // swallowed (the element being dropped, a block, a Fallback) rather than a built element.
  bool SwallowsEnd(int depth, bool empty);

  // Blocks nested deeper than this inside one another's Fallbacks are dropped whole, so that
  // a crafted part cannot grow the block stack without bound.
  static constexpr std::size_t kMaxBlockNesting = 64;
  // Declarations and Ignorable entries kept per part; later ones are not recorded.
  static constexpr std::size_t kMaxPrefixes = 64;

 private:
  enum TNamespaceKind : std::uint8_t { nkOther, nkMarkupCompat, nkUnderstood };
  struct TBinding {
    std::string Prefix;
    TNamespaceKind Kind = nkOther;
  };
  // An ignorable prefix and the prefix of the Ignorable attribute that listed it; the entry
  // counts only when that prefix is bound to the markup-compatibility namespace.
  struct TIgnorable {
    std::string ListedBy;
    std::string Prefix;
  };
  // An open AlternateContent or the Fallback taken from it; Depth is the element's own.
  struct TFrame {
    int Depth = 0;
    bool Alternate = false;
    bool FallbackTaken = false;
  };

  // nkOther for a prefix bound to no known namespace or not bound at all.
  TNamespaceKind KindOf(std::string_view prefix) const;
  bool IsIgnorable(std::string_view prefix) const;
  // Drops the element that starts here with its content.
  void BeginSkip(bool empty) {
    if (!empty) skip_ = 1;
  }

  std::vector<TBinding> bindings_;
  std::vector<TIgnorable> ignorable_;
  std::vector<TFrame> frames_;
  int skip_ = 0;  // open elements being dropped, the first one included
  bool end_pending_ = false;
  bool active_ = false;
};

}  // namespace gridport
