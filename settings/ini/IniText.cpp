#include "settings/ini/IniText.h"

#include <vector>

namespace tolvik {

namespace {

enum class LineKind { Blank, Comment, Section, Entry };

struct IniLine {
    std::size_t begin = 0;
    std::size_t end = 0;  // where the content ends, before any CR LF
    std::size_t next = 0; // where the next line begins
    LineKind kind = LineKind::Blank;
    std::string_view name; // section name, or the key of an entry with '='
    std::size_t equals = std::string_view::npos;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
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
        line.name = Trim(inside.substr(0, inside.find(']')));
    } else {
        line.kind = LineKind::Entry;
        const std::size_t equals = content.find('=');
        if (equals != std::string_view::npos) {
            line.equals = line.begin + equals;
            line.name = Trim(content.substr(0, equals));
        }
    }
}

// A CR right before LF belongs to the line end; so does a CR that ends the text.
std::vector<IniLine> SplitLines(std::string_view text) {
    std::vector<IniLine> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        IniLine line;
        line.begin = begin;
        const std::size_t lf = text.find('\n', begin);
        line.next = lf == std::string_view::npos ? text.size() : lf + 1;
        line.end = lf == std::string_view::npos ? text.size() : lf;
        if (line.end > begin && text[line.end - 1] == '\r')
            --line.end;
        Classify(text, line);
        lines.push_back(line);
        begin = line.next;
    }
    return lines;
}

std::string_view LineEndOf(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// What must follow the text before a new line can start.
std::string_view MissingLineEnd(std::string_view text, std::string_view lineEnd) {
    if (text.empty() || text.back() == '\n')
        return "";
    return text.back() == '\r' ? "\n" : lineEnd;
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::size_t FindSection(const std::vector<IniLine>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == LineKind::Section && SameName(lines[i].name, section))
            return i;
    return lines.size();
}

bool IsKey(const IniLine& line, std::string_view key) {
    return line.kind == LineKind::Entry && line.equals != std::string_view::npos &&
           SameName(line.name, key);
}

std::string AppendSection(std::string_view text, const std::vector<IniLine>& lines,
                          std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view lineEnd = LineEndOf(text);
    std::string result(text);
    result += MissingLineEnd(text, lineEnd);
    if (!lines.empty() && lines.back().kind != LineKind::Blank)
        result += lineEnd;
    result.append("[").append(section).append("]").append(lineEnd);
    result.append(key).append("=").append(value).append(lineEnd);
    return result;
}

} // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    const std::vector<IniLine> lines = SplitLines(text);
    for (std::size_t i = FindSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section)
            break;
        if (IsKey(lines[i], key)) {
            const std::size_t valueBegin = lines[i].equals + 1;
            return Unquote(Trim(text.substr(valueBegin, lines[i].end - valueBegin)));
        }
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    const std::vector<IniLine> lines = SplitLines(text);
    const std::size_t header = FindSection(lines, section);
    if (header == lines.size())
        return AppendSection(text, lines, section, key, value);

    std::size_t lastEntry = header;
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (IsKey(lines[i], key)) {
            std::string result(text.substr(0, lines[i].equals + 1));
            result.append(value).append(text.substr(lines[i].end));
            return result;
        }
        if (lines[i].kind == LineKind::Entry)
            lastEntry = i;
    }

    const std::size_t at = lines[lastEntry].next;
    const std::string_view before = text.substr(0, at);
    const std::string_view lineEnd = LineEndOf(text);
    std::string result(before);
    result += MissingLineEnd(before, lineEnd);
    result.append(key).append("=").append(value).append(lineEnd);
    result.append(text.substr(at));
    return result;
}

} // namespace tolvik
