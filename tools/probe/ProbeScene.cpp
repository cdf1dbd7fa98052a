#include "ProbeScene.h"

#include <cstring>

// Splits the scene into numbers, operators, brackets and (strings); % starts a comment.
bool tokenize(const QByteArray &src, std::vector<Token> &out, QString *error, bool numberText)
{
    int i = 0;
    const int n = int(src.size());
    // A token takes at least two bytes with its separator.
    out.reserve(out.size() + size_t(n) / 2);
    while (i < n) {
        const char c = src[i];
        if (c == '\0') {
            // A NUL is no delimiter the scene language knows; stop instead of looping on it.
            *error = QString("NUL byte at offset %1").arg(i);
            return false;
        }
        if (c == '%') {
            while (i < n && src[i] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? Token::ArrayOpen : Token::ArrayClose, 0, QByteArray(1, c)});
            ++i;
        } else if (c == '(') {
            const int end = int(src.indexOf(')', i));
            if (end < 0) {
                *error = "unterminated string";
                return false;
            }
            out.push_back({Token::String, 0, src.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else {
            int j = i;
            while (j < n && src[j] != '\0' && !std::strchr(" \t\r\n[]()%", src[j]))
                ++j;
            // The word is read in place; only operators and kept numbers are copied out.
            const QByteArray word = QByteArray::fromRawData(src.constData() + i, j - i);
            const char first = word[0];
            bool ok = false;
            double v = 0;
            if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')
                v = word.toDouble(&ok);
            if (ok)
                out.push_back(
                    {Token::Number, v,
                     numberText ? QByteArray(word.constData(), word.size()) : QByteArray()});
            else
                out.push_back({Token::Operator, 0, QByteArray(word.constData(), word.size())});
            i = j;
        }
    }
    return true;
}
