#pragma once

// Protection of the default document passwords kept in the settings. A password is stored
// encrypted with AES-256 under a random key of the current user, kept in a file that only the
// user can read ("Quorvel Scrivet.key", mode 0600) beside the settings file. Stored texts
// carry a version marker; texts in the older interleaved form are still read, and are
// replaced by the protected form the next time the passwords are written.

#include <QString>

class QSettings;

// The text to store for a password: "v1:" and the base64 of IV, ciphertext and
// authentication tag. The empty password is stored as the empty text; when no key can be
// created, the result is empty too (nothing readable is ever returned).
QString scramblePassword(const QString &password);
// The password of a stored text in the protected form or in the older interleaved form
// (password characters at the even positions). A protected text that does not verify under
// the user's key gives the empty text.
QString unscramblePassword(const QString &stored);
// True when the stored text is in the protected form (whether or not it verifies).
bool isProtectedPassword(const QString &stored);
// The file that holds the user's key: the settings folder ($XDG_CONFIG_HOME/Larkspire).
QString secretKeyFilePath();

// Writes the default user and owner passwords under "pdf_user_pw" and "pdf_owner_pw".
void writeDefaultPasswords(QSettings &settings, const QString &userPassword,
                           const QString &ownerPassword);
// Reads both back; missing keys give empty passwords.
void readDefaultPasswords(const QSettings &settings, QString *userPassword, QString *ownerPassword);
