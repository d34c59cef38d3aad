// ExecLine.cpp
#include "StreamCore/Overview/ExecLine.hpp"

namespace skarvo {
namespace {

// One argument as written, before field codes: its text and whether any of it was quoted.
struct Word {
    std::string text;
    // One quoted part marks the whole word, so field codes in its unquoted parts stay literal as
    // well.
    bool quoted = false;
};

// A word begins with its first character that is not a blank, so runs of blanks give no empty
// words, while a bare pair of quotes gives an empty quoted one. Quotes may open inside a word: a"b
// c"d is the single word "ab cd".
std::optional<std::vector<Word>> words(std::string_view line) {
    std::vector<Word> result;
    std::optional<Word> current;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ' ' || c == '\t') {
            if (current)
                result.push_back(std::move(*current));
            // An optional that was moved from still holds a value, so it has to be reset for the
            // next word to start afresh.
            current.reset();
            continue;
        }
        if (!current)
            current.emplace();
        if (c != '"') {
            current->text.push_back(c);
            continue;
        }
        current->quoted = true;
        // The loop stops on the closing quote, and the outer loop's increment then steps past it.
        for (++at;; ++at) {
            if (at >= line.size())
                return std::nullopt; // unterminated quote
            if (line[at] == '"')
                break;
            if (line[at] == '\\') {
                if (at + 1 >= line.size())
                    return std::nullopt;
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the argument.
                ++at;
            }
            current->text.push_back(line[at]);
        }
    }
    if (current)
        result.push_back(std::move(*current));
    return result;
}

bool isDropped(char code) {
    switch (code) {
    case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': return true;
    default: return false;
    }
}

} // namespace

std::optional<std::vector<std::string>> execArguments(std::string_view line, const ExecFields& fields) {
    const std::optional<std::vector<Word>> split = words(line);
    if (!split)
        return std::nullopt;
    std::vector<std::string> arguments;
    for (const Word& word : *split) {
        if (word.quoted) { // codes inside quotes are undefined by the format: taken literally
            arguments.push_back(word.text);
            continue;
        }
        // This code yields two arguments or none, so it is handled before the loop below, which
        // builds just one.
        if (word.text == "%i") {
            if (!fields.icon.empty()) {
                arguments.emplace_back("--icon");
                arguments.push_back(fields.icon);
            }
            continue;
        }
        std::string expanded;
        // Tells an argument that vanished from one that is merely empty. A lone "%U" adds no
        // argument, "--file=%f" becomes "--file=", and "%c" with an empty name still adds an empty
        // one.
        bool onlyDropped = true;
        for (std::size_t at = 0; at < word.text.size(); ++at) {
            if (word.text[at] != '%') {
                expanded.push_back(word.text[at]);
                onlyDropped = false;
                continue;
            }
            // A '%' at the end of a word has no code and makes the line malformed.
            if (++at >= word.text.size())
                return std::nullopt;
            const char code = word.text[at];
            if (isDropped(code))
                continue;
            onlyDropped = false;
            switch (code) {
            case '%': expanded.push_back('%'); break;
            case 'c': expanded += fields.name; break;
            case 'k': expanded += fields.location; break;
            case 'i': break; // only as a whole argument
            default: return std::nullopt;
            }
        }
        if (!onlyDropped)
            arguments.push_back(std::move(expanded));
    }
    // A line made up of dropped codes leaves no arguments, and a leading pair of empty quotes
    // leaves an empty program name.
    if (arguments.empty() || arguments.front().empty())
        return std::nullopt;
    return arguments;
}

} // namespace skarvo
