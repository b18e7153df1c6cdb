/*
 * Turns the text of a form resource into a FormStream in one forward pass, checking syntax but not
 * whether names mean anything. StreamReader walks the lines and hands each to a LineCursor, which
 * takes tokens off its front and raises faults with resource and line. A section line starts a new
 * object, and the property lines after it are added to that object. A string list is the one value
 * that pulls further lines from the reader. Both classes keep references or views into the
 * caller's strings, which must outlive the read.
 */
#include "forms/form_stream.h"

#include "forms/exceptions.h"

#include <charconv>
#include <string_view>

namespace {

bool IsIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads tokens off one line; every fault names the resource and the line.
class LineCursor
{
public:
    LineCursor(std::string_view text, const std::string& resource, int line)
        : rest_(text), resource_(resource), line_(line)
    {}

    [[noreturn]] void Fail(const std::string& what) const
    {
        ThrowReadError(resource_, line_, what);
    }

    void SkipBlanks() { rest_ = Trim(rest_); }
    bool AtEnd() const { return rest_.empty(); }
    bool Peek(char c) const { return !rest_.empty() && rest_.front() == c; }
    // A lone '-' counts too, so it is reported as a bad integer rather than a bad name.
    bool PeekNumber() const
    {
        return !rest_.empty() &&
               (rest_.front() == '-' || (rest_.front() >= '0' && rest_.front() <= '9'));
    }

    // Drops blanks on both sides of the mark, so that callers can Peek at the next token straight
    // away.
    void Expect(char c)
    {
        SkipBlanks();
        if (!Peek(c))
            Fail(std::string("expected '") + c + "'");
        rest_.remove_prefix(1);
        SkipBlanks();
    }

    void ExpectEnd()
    {
        SkipBlanks();
        if (!AtEnd())
            Fail("unexpected text '" + std::string(rest_) + "'");
    }

    // An identifier; with `dotted`, also names such as Font.Height.
    std::string Identifier(bool dotted = false)
    {
        SkipBlanks();
        std::size_t n = 0;
        // Each pass takes one part of the name: with `dotted`, "Font.Height" yields Font, steps
        // over the dot, then yields Height. Without it the loop stops at the first dot, which is
        // left unread.
        while (n < rest_.size() && IsIdentStart(rest_[n])) {
            while (n < rest_.size() && IsIdentChar(rest_[n]))
                ++n;
            if (!dotted || n + 1 >= rest_.size() || rest_[n] != '.')
                break;
            ++n;
        }
        // A dot just before n means no name part followed it, as in "Font. = 1".
        if (n == 0 || rest_[n - 1] == '.')
            Fail("expected a name");
        std::string name(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return name;
    }

    std::string QuotedString()
    {
        SkipBlanks();
        if (!Peek('"'))
            Fail("expected a string in double quotes");
        std::string out;
        for (std::size_t i = 1; i < rest_.size(); ++i) {
            char c = rest_[i];
            if (c == '"') {
                // Takes the closing quote as well: for "ab" it stands at i = 3, and four
                // characters go.
                rest_.remove_prefix(i + 1);
                return out;
            }
            if (c == '\\') {
                // A backslash at the very end has nothing to escape, so the string counts as
                // unterminated.
                if (++i == rest_.size())
                    break;
                out += Unescape(rest_[i]);
            } else {
                out += c;
            }
        }
        Fail("unterminated string");
    }

    long long Integer()
    {
        SkipBlanks();
        long long value = 0;
        // Stops at the first character that is not a digit: "12px" gives 12 and leaves "px" for
        // the caller's ExpectEnd to refuse.
        auto [end, err] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (err == std::errc::result_out_of_range)
            Fail("integer out of range");
        if (err != std::errc())
            Fail("expected an integer");
        rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
        return value;
    }

    std::vector<std::string> Set()
    {
        Expect('[');
        std::vector<std::string> items;
        // "[]" gives an empty set. A comma is demanded before every item but the first, so "[a,]"
        // fails in Identifier, and a line that ends early fails in Expect or Identifier instead of
        // looping.
        while (!Peek(']')) {
            if (!items.empty())
                Expect(',');
            items.push_back(Identifier());
            SkipBlanks();
        }
        Expect(']');
        return items;
    }

private:
    char Unescape(char c) const
    {
        switch (c) {
        case '"':
        case '\\':
            return c;
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        default:
            Fail(std::string("unknown escape \\") + c);
        }
    }

    std::string_view rest_;
    const std::string& resource_;
    int line_;
};

class StreamReader
{
public:
    StreamReader(const std::string& text, const std::string& resource)
        : text_(text), resource_(resource)
    {}

    FormStream Read()
    {
        FormStream stream;
        // Points into `stream`. Adding a component may move the earlier ones, so the pointer must
        // be replaced by StartSection's result each time, as it is here.
        FormObject* current = nullptr;
        while (NextLine()) {
            LineCursor cur(line_, resource_, lineNo_);
            if (cur.Peek('[')) {
                current = StartSection(stream, cur);
                continue;
            }
            if (current == nullptr)
                cur.Fail("property outside of a section");
            current->properties.push_back(Property(cur));
        }
        // Identifier does not return an empty name, so an empty class name means that no section
        // was read.
        if (stream.form.className.empty())
            ThrowReadError(resource_, lineNo_, "no form section");
        return stream;
    }

private:
    // Moves to the next line that is neither blank nor a comment.
    bool NextLine()
    {
        while (pos_ < text_.size()) {
            std::size_t end = text_.find('\n', pos_);
            if (end == std::string::npos)
                end = text_.size();
            // Trimming also removes the '\r' of a CRLF line end, and lets '[' and '#' be
            // recognised when indented.
            line_ = Trim(std::string_view(text_).substr(pos_, end - pos_));
            // On a last line without '\n' this lands one past the size, which the loop's test
            // takes as the end.
            pos_ = end + 1;
            // Blank and comment lines are counted too, so that faults give the line's true place
            // in the text.
            ++lineNo_;
            if (!line_.empty() && line_.front() != '#')
                return true;
        }
        return false;
    }

    FormObject* StartSection(FormStream& stream, LineCursor& cur)
    {
        FormObject object;
        object.line = lineNo_;
        cur.Expect('[');
        object.name = cur.Identifier();
        cur.Expect(':');
        object.className = cur.Identifier();
        cur.Expect(']');
        cur.ExpectEnd();
        if (stream.form.className.empty()) {
            stream.form = std::move(object);
            return &stream.form;
        }
        stream.components.push_back(std::move(object));
        return &stream.components.back();
    }

    FormProperty Property(LineCursor& cur)
    {
        FormProperty prop;
        // Recorded before Value runs, because a string list moves lineNo_ on to its closing line.
        prop.line = lineNo_;
        prop.name = cur.Identifier(true);
        cur.Expect('=');
        prop.value = Value(cur);
        return prop;
    }

    // The first character decides the kind, and anything unrecognised is tried as an identifier.
    FormValue Value(LineCursor& cur)
    {
        FormValue v;
        if (cur.Peek('(')) {
            cur.Expect('(');
            // Items may not begin on the line of the '('; they are read from the lines below,
            // after which `cur` is finished with.
            cur.ExpectEnd();
            v.kind = FormValue::Kind::StringList;
            v.items = StringList();
            return v;
        }
        if (cur.Peek('"')) {
            v.kind = FormValue::Kind::String;
            v.text = cur.QuotedString();
        } else if (cur.Peek('[')) {
            v.kind = FormValue::Kind::Set;
            v.items = cur.Set();
        } else if (cur.PeekNumber()) {
            v.kind = FormValue::Kind::Integer;
            v.integer = cur.Integer();
        } else {
            v.kind = FormValue::Kind::Identifier;
            v.text = cur.Identifier();
        }
        cur.ExpectEnd();
        return v;
    }

    // Blank lines and lines starting with '#' are skipped inside a list as well, so an empty item
    // must be written as "".
    std::vector<std::string> StringList()
    {
        // An unclosed list is reported where it opens, since the reader has run to the end of the
        // text by then.
        const int start = lineNo_;
        std::vector<std::string> items;
        while (NextLine()) {
            LineCursor cur(line_, resource_, lineNo_);
            if (cur.Peek(')')) {
                cur.Expect(')');
                cur.ExpectEnd();
                return items;
            }
            items.push_back(cur.QuotedString());
            cur.ExpectEnd();
        }
        ThrowReadError(resource_, start, "string list without its closing ')'");
    }

    const std::string& text_;
    const std::string& resource_;
    std::size_t pos_ = 0;
    int lineNo_ = 0;
    std::string_view line_;
};

} // namespace

FormStream ReadFormStream(const std::string& text, const std::string& resourceName)
{
    return StreamReader(text, resourceName).Read();
}
