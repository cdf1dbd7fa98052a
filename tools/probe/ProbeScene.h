#pragma once

// The words of a scene file (the small PDF-operator language of the raster and page-render
// commands): numbers, operators, brackets and (strings); % starts a comment.

#include <QByteArray>
#include <QString>

#include <vector>

struct Token
{
    enum Kind { Number, Operator, ArrayOpen, ArrayClose, String } kind;
    double number = 0;
    QByteArray text;
};

// Splits the scene into tokens; false with a message for an unterminated string. Without
// numberText, numbers keep only their value (their text is for writing the scene as PDF
// content; a large scene holds hundreds of thousands of them).
bool tokenize(const QByteArray &src, std::vector<Token> &out, QString *error,
              bool numberText = true);
