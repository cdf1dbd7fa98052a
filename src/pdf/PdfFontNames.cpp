/*
 * Translates between PDF font names, readable display names and QFont objects. Names are searched
 * for family, weight and slant words, and that one result drives both the display name and the
 * QFont, so the two agree on what counts as Helvetica, Times or Courier. Names outside those
 * families are split into words for display, or compared with the installed fonts for a QFont. No
 * state is kept between calls, apart from a constant pattern.
 */
#include "pdf/PdfFontNames.h"

#include <QFontDatabase>
#include <QRegularExpression>

namespace {

struct StandardFontName
{
    const char *display;
    const char *postScript;
};

// Display names put Bold before Italic, the order standardFontDisplayName builds them in; a
// changed spelling or order would miss the exact lookup.
constexpr StandardFontName kStandardFonts[] = {
    {"Courier", "Courier"},
    {"Courier Bold", "Courier-Bold"},
    {"Courier Italic", "Courier-Oblique"},
    {"Courier Bold Italic", "Courier-BoldOblique"},
    {"Helvetica", "Helvetica"},
    {"Helvetica Bold", "Helvetica-Bold"},
    {"Helvetica Italic", "Helvetica-Oblique"},
    {"Helvetica Bold Italic", "Helvetica-BoldOblique"},
    {"Times", "Times"},
    {"Times Bold", "Times-Bold"},
    {"Times Italic", "Times-Italic"},
    {"Times Bold Italic", "Times-BoldItalic"},
    {"Symbol", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats"},
};

enum class Family { None, Helvetica, Times, Courier };

// What the words of a font name say about its family, weight and slant.
struct NameTraits
{
    Family family = Family::None;
    bool bold = false;
    bool italic = false;
};

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Words are found anywhere in the lower-cased name, so the word lists must be lower case too. The
// first family that matches wins: "Arial Mono" gives Helvetica, not Courier.
NameTraits traitsOf(const QString &familyName)
{
    const QString lower = familyName.toLower();
    NameTraits t;
    if (containsAny(lower, {"arial", "helvetica"}))
        t.family = Family::Helvetica;
    else if (containsAny(lower, {"times"}))
        t.family = Family::Times;
    else if (containsAny(lower, {"mono", "lucida", "courier", "console"}))
        t.family = Family::Courier;
    t.italic = containsAny(lower, {"italic", "oblique"});
    t.bold = containsAny(lower, {"bold", "black"});
    return t;
}

QString baseName(Family family)
{
    switch (family) {
    case Family::Helvetica:
        return QStringLiteral("Helvetica");
    case Family::Times:
        return QStringLiteral("Times");
    case Family::Courier:
        return QStringLiteral("Courier");
    case Family::None:
        break;
    }
    return QString();
}

} // namespace

QString standardFontPostScriptName(const QString &displayName)
{
    for (const StandardFontName &entry : kStandardFonts) {
        if (displayName == QLatin1String(entry.display))
            return QString::fromLatin1(entry.postScript);
    }
    // Outside the table only the spaces go: "Myriad Pro" becomes "MyriadPro". A hyphen that
    // standardFontDisplayName turned into a space does not come back.
    QString name = displayName;
    name.remove(QLatin1Char(' '));
    if (name.isEmpty())
        return QStringLiteral("Helvetica");
    return name;
}

QString standardFontDisplayName(const QString &familyName)
{
    const NameTraits t = traitsOf(familyName);
    if (t.family != Family::None) {
        QString result = baseName(t.family);
        if (t.bold)
            result += QLatin1String(" Bold");
        if (t.italic)
            result += QLatin1String(" Italic");
        return result;
    }

    // Split words written together: a lower-case letter followed by an upper-case one that
    // starts a lower-case word ("MyriadPro" -> "Myriad Pro"). Every insertion removes one
    // match and creates none, so the loop ends.
    static const QRegularExpression wordJoint(QStringLiteral("[a-z][A-Z][a-z]"));
    QString result = familyName;
    for (;;) {
        // In "MyriadPro" the match "dPr" starts at 5, so the space goes in at 6. A match at index
        // 0, as in "aBc", ends the splitting.
        const QRegularExpressionMatch m = wordJoint.match(result);
        if (!m.hasMatch() || m.capturedStart() <= 0)
            break;
        result.insert(m.capturedStart() + 1, QLatin1Char(' '));
    }
    result.replace(QLatin1Char('-'), QLatin1Char(' '));
    return result;
}

QFont fontFromFamilyName(const QString &familyName)
{
    const NameTraits t = traitsOf(familyName);
    QFont font;
    if (t.family != Family::None) {
        font.setFamily(baseName(t.family));
    } else {
        QString chosen;
        const QString wanted = familyName.toLower();
        // Every string contains the empty string, so an empty name would partially match each
        // family; the empty list prevents that.
        const QStringList families
            = familyName.isEmpty() ? QStringList() : QFontDatabase::families();
        for (const QString &family : families) {
            QString compact = family;
            compact.remove(QLatin1Char(' '));
            if (compact.isEmpty())
                continue;
            // Equality ignoring case ends the search at once. The containment test below is
            // case-sensitive and keeps looking, so a later partial match replaces an earlier one.
            if (compact.toLower() == wanted) {
                chosen = family;
                break;
            }
            if (compact.contains(familyName) || familyName.contains(compact))
                chosen = family;
        }
        // With no match the requested name is set unchanged, leaving the substitution to Qt.
        font.setFamily(chosen.isEmpty() ? familyName : chosen);
    }
    font.setStyle(t.italic ? QFont::StyleItalic : QFont::StyleNormal);
    font.setWeight(t.bold ? QFont::Bold : QFont::Normal);
    return font;
}
