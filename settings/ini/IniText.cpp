// SPDX-License-Identifier: MIT
#include "settings/ini/IniText.h"

namespace tolvik {

namespace {

// Finds, lists and sets values in INI text held in memory. LineReader works out how lines end
// once, then hands out one classified line at a time as offsets and views into the caller's text,
// which must outlive it. Lookups skip to the first section of the wanted name and stop at the next
// section header, so a later section of the same name is not consulted. SetIniValue copies the
// bytes around its change unaltered, which keeps comments, order and line ends.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

enum class LineKind { Blank, Comment, Section, Entry };

struct IniLine {
    std::size_t begin = 0;
    std::size_t end = 0;  // where the content ends, before the line end
    std::size_t next = 0; // where the next line begins
    LineKind kind = LineKind::Blank;
    std::string_view name; // section name, or the key of an entry with '='
    // Counted from the start of the whole text, not of the line; npos marks a line without '='.
    std::size_t equals = std::string_view::npos;
};

// How the lines of a text end.
struct LineLayout {
    std::size_t bodyBegin = 0;       // after a byte-order mark
    char breakChar = '\n';           // the character that ends a line
    std::string_view lineEnd = "\n"; // what a new line ends with
};

LineLayout LayoutOf(std::string_view text) {
    LineLayout layout;
    if (text.starts_with(ByteOrderMark))
        layout.bodyBegin = ByteOrderMark.size();
    // The first LF decides for the whole text: "a=1\r\nb=2\n" breaks at LF and gives new lines CR
    // LF. CR ends lines only in a text without any LF.
    const std::size_t lf = text.find('\n', layout.bodyBegin);
    if (lf != std::string_view::npos) {
        if (lf > layout.bodyBegin && text[lf - 1] == '\r')
            layout.lineEnd = "\r\n";
    } else if (text.find('\r', layout.bodyBegin) != std::string_view::npos) {
        layout.breakChar = '\r';
        layout.lineEnd = "\r";
    }
    return layout;
}

// A CR is trimmed like a blank: a stray one before the line end (CR CR LF) would otherwise
// end up in the value, where no write could put it back.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimCrs(std::string_view text) {
    while (!text.empty() && text.front() == '\r')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

void Classify(std::string_view text, IniLine& line) {
    const std::string_view content = text.substr(line.begin, line.end - line.begin);
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (trimmed.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (trimmed.front() == '[') {
        line.kind = LineKind::Section;
        const std::string_view inside = trimmed.substr(1);
        // Without a closing bracket find gives npos and the rest of the line is the name: "[a"
        // opens section "a".
        line.name = Trim(inside.substr(0, inside.find(']')));
    } else {
        line.kind = LineKind::Entry;
        // Searched in the untrimmed content, so that adding line.begin gives the right offset even
        // for an indented key.
        const std::size_t equals = content.find('=');
        if (equals != std::string_view::npos) {
            line.equals = line.begin + equals;
            line.name = Trim(content.substr(0, equals));
        }
    }
}

// The lines one by one, so that a text of many short lines costs no memory per line.
class LineReader {
public:
    explicit LineReader(std::string_view text)
        : text_(text), layout_(LayoutOf(text)), begin_(layout_.bodyBegin) {}

    const LineLayout& Layout() const { return layout_; }

    bool Next(IniLine& line) {
        if (begin_ >= text_.size())
            return false;
        // Classify sets the name and the equals offset only for lines that have them; without this
        // reset they would linger from the line before.
        line = IniLine{};
        line.begin = begin_;
        const std::size_t lineBreak = text_.find(layout_.breakChar, begin_);
        line.end = lineBreak == std::string_view::npos ? text_.size() : lineBreak;
        line.next = lineBreak == std::string_view::npos ? text_.size() : lineBreak + 1;
        // Leaves the CR of a CR LF pair out of the content: for "a=1\r\n" end is 3 and next is 5.
        // The check against begin_ keeps an empty line from looking at the byte before it.
        if (layout_.breakChar == '\n' && line.end > begin_ && text_[line.end - 1] == '\r')
            --line.end;
        Classify(text_, line);
        begin_ = line.next;
        return true;
    }

private:
    std::string_view text_;
    LineLayout layout_;
    std::size_t begin_;
};

// What must follow the text before a new line can start.
std::string_view MissingLineEnd(std::string_view text, const LineLayout& layout) {
    if (text.size() <= layout.bodyBegin || text.back() == layout.breakChar)
        return "";
    // The text already ends in the first half of CR LF, so LF alone completes it.
    if (layout.breakChar == '\n' && text.back() == '\r')
        return "\n";
    return layout.lineEnd;
}

// Takes off one matching pair only. A lone quote stays, since it would otherwise count as both
// ends, and so does a mismatched pair.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

bool IsKey(const IniLine& line, std::string_view key) {
    return line.kind == LineKind::Entry && line.equals != std::string_view::npos &&
           SameName(line.name, key);
}

bool IsSection(const IniLine& line, std::string_view section) {
    return line.kind == LineKind::Section && SameName(line.name, section);
}

std::string AppendSection(std::string_view text, const LineLayout& layout, bool endsInBlankLine,
                          std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view lineEnd = layout.lineEnd;
    std::string result(text);
    result += MissingLineEnd(text, layout);
    if (!endsInBlankLine)
        result += lineEnd;
    result.append("[").append(section).append("]").append(lineEnd);
    result.append(key).append("=").append(value).append(lineEnd);
    return result;
}

} // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    LineReader lines(text);
    IniLine line;
    // When no section matches, this loop uses up the text, so the next one ends at once and the
    // result is nullopt.
    while (lines.Next(line))
        if (IsSection(line, section))
            break;
    while (lines.Next(line)) {
        if (line.kind == LineKind::Section)
            break;
        // The first matching key wins; a duplicate further down is not reached.
        if (IsKey(line, key)) {
            const std::size_t valueBegin = line.equals + 1;
            // Quotes may enclose CRs that the trimming could not reach.
            return std::string(
                TrimCrs(Unquote(Trim(text.substr(valueBegin, line.end - valueBegin)))));
        }
    }
    return std::nullopt;
}

std::vector<IniEntry> ListIniEntries(std::string_view text, std::string_view section) {
    std::vector<IniEntry> entries;
    LineReader lines(text);
    IniLine line;
    while (lines.Next(line))
        if (IsSection(line, section))
            break;
    while (lines.Next(line) && line.kind != LineKind::Section) {
        if (line.kind != LineKind::Entry)
            continue;
        // A line without '=' is listed whole with no value, which tells "key" apart from "key=",
        // whose value is an empty string.
        if (line.equals == std::string_view::npos) {
            entries.push_back(
                {std::string(Trim(text.substr(line.begin, line.end - line.begin))), std::nullopt});
            continue;
        }
        const std::size_t valueBegin = line.equals + 1;
        entries.push_back(
            {std::string(line.name),
             std::string(TrimCrs(Unquote(Trim(text.substr(valueBegin, line.end - valueBegin)))))});
    }
    return entries;
}

std::string CutIniValue(std::string_view value, std::size_t maxLength) {
    value = value.substr(0, value.find('\0'));
    value = value.substr(0, maxLength);
    // Comes after both cuts because they can expose a CR: "ab\rcd" cut to 3 characters ends in CR,
    // which IniValueFits would refuse on writing back.
    while (!value.empty() && value.back() == '\r')
        value.remove_suffix(1);
    return std::string(value);
}

bool IniValueFits(std::string_view text, std::string_view value) {
    if (value.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
        return false;
    if (value.empty())
        return true;
    if (value.front() == '\r' || value.back() == '\r')
        return false;
    // An inner CR would split the value in two where CR ends the lines.
    return value.find('\r') == std::string_view::npos || LayoutOf(text).breakChar == '\n';
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    LineReader lines(text);
    IniLine line;
    bool found = false;
    bool endsInBlankLine = true; // an empty text needs no blank line before a new section
    while (!found && lines.Next(line)) {
        found = IsSection(line, section);
        endsInBlankLine = line.kind == LineKind::Blank;
    }
    if (!found)
        return AppendSection(text, lines.Layout(), endsInBlankLine, section, key, value);

    // A new key goes below the last entry, ahead of trailing blanks and comments: adding y=2 to
    // "[a]\nx=1\n\n[b]\n" inserts at offset 8, right after x=1. A section without entries takes it
    // directly under its header.
    std::size_t afterLastEntry = line.next;
    while (lines.Next(line) && line.kind != LineKind::Section) {
        if (IsKey(line, key)) {
            // Keeps the key's spelling and any blanks before '=', but replaces all that follows up
            // to the line end: "K = 1" set to 2 becomes "K =2".
            std::string result(text.substr(0, line.equals + 1));
            result.append(value).append(text.substr(line.end));
            return result;
        }
        if (line.kind == LineKind::Entry)
            afterLastEntry = line.next;
    }

    const std::string_view before = text.substr(0, afterLastEntry);
    std::string result(before);
    // The last entry may end the text without a line end; the new key would otherwise run on from
    // its value.
    result += MissingLineEnd(before, lines.Layout());
    result.append(key).append("=").append(value).append(lines.Layout().lineEnd);
    result.append(text.substr(afterLastEntry));
    return result;
}

} // namespace tolvik
