// The literal prefix and literal tail of a pattern facet: text every match must begin or end with.
#include "instruments/Xlatrix/Xlatrix.h"
#include "instruments/Xlatrix/XlatrixInternal.h"

#include <optional>

namespace {

constexpr std::string_view kSpecial = "^.?*+|{}()[]";
constexpr std::string_view kQuantifiers = "?*+{";

bool IsSpecial(char c) {
    return kSpecial.find(c) != std::string_view::npos;
}

// An alternative at the outermost level ("abc|xyz") leaves no text that every match shares.
bool HasOuterAlternative(std::string_view pattern) {
    int depth = 0;
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == '|' && depth == 0) {
            return true;
        }
    }
    return false;
}

// One item of a pattern: a character that stands for itself (a plain one, or a single-character escape such
// as "\r" or "\." decoded), or none for what stands for other text (a special character, a class escape
// such as "\d" or "\p{L}").
struct Item {
    std::optional<char> literal;
    char special = 0; // the special character itself, 0 for an escape
    size_t next = 0;  // where the next item begins
};

std::optional<char> SingleCharacterEscape(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case '\\':
    case '|':
    case '.':
    case '-':
    case '^':
    case '?':
    case '*':
    case '+':
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
        return c;
    default:
        return std::nullopt; // \d \s \w \i \c, their complements and \p{...}: a set of characters
    }
}

Item ItemAt(std::string_view pattern, size_t i) {
    const char c = pattern[i];
    if (c != '\\') {
        return IsSpecial(c) ? Item{std::nullopt, c, i + 1} : Item{c, 0, i + 1};
    }
    if (i + 1 >= pattern.size()) {
        return Item{std::nullopt, 0, pattern.size()}; // a lone backslash at the end promises nothing
    }
    return Item{SingleCharacterEscape(pattern[i + 1]), 0, i + 2};
}

// The text before the first item that is no literal. A quantifier there applies to the last literal
// character, which then is not certain to be present ("abc?" only promises "ab").
std::string LiteralPrefix(std::string_view pattern) {
    std::string prefix;
    for (size_t i = 0; i < pattern.size();) {
        const Item item = ItemAt(pattern, i);
        if (!item.literal) {
            if (!prefix.empty() && kQuantifiers.find(item.special) != std::string_view::npos) {
                prefix.pop_back();
            }
            break;
        }
        prefix += *item.literal;
        i = item.next;
    }
    return prefix;
}

// The text after the last item that is no literal ("\d" stands for other text than its own, "\r" for a
// carriage return).
std::string LiteralTail(std::string_view pattern) {
    std::string tail;
    for (size_t i = 0; i < pattern.size();) {
        const Item item = ItemAt(pattern, i);
        if (item.literal) {
            tail += *item.literal;
        } else {
            tail.clear();
        }
        i = item.next;
    }
    return tail;
}

} // namespace

bool CXlatrix::GetTermString(const std::vector<std::u16string>& patterns, std::string& term,
                             std::string& prefix) {
    term.clear();
    prefix.clear();
    if (patterns.size() != 1 || patterns[0].empty()) {
        return false;
    }
    std::string pattern = xlatrix::Narrow(patterns[0]);
    if (HasOuterAlternative(pattern)) {
        return true;
    }
    prefix = LiteralPrefix(pattern);
    term = LiteralTail(pattern);
    return true;
}
