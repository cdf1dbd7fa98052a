#include "pdf/PdfSecret.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <sys/stat.h>

namespace {

// Points the settings folder at a fresh temporary folder for one test.
class SecretTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_CONFIG_HOME");
        m_config = testsupport::tempDir() + "/config-" + QUuid::createUuid().toString(QUuid::Id128);
        ASSERT_TRUE(QDir().mkpath(m_config));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
    }
    void TearDown() override
    {
        if (m_saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_saved);
    }
    QString settingsPath() const { return m_config + "/Larkspire/Quorvel Scrivet.conf"; }

    QByteArray m_saved;
    QString m_config;
};

QString interleave(const QString &password)
{
    QString out;
    for (const QChar c : password)
        out += QString(c) + QChar(char16_t('a' + out.size() % 26));
    return out;
}

} // namespace

TEST_F(SecretTest, RoundTripWithPrivateKeyFile)
{
    EXPECT_EQ(secretKeyFilePath(), m_config + "/Larkspire/Quorvel Scrivet.key");
    EXPECT_FALSE(QFileInfo::exists(secretKeyFilePath()));

    const QString passwords[] = {"a", "user-pw", QString::fromUtf8("pässwörd ✓"),
                                 QString(200, QChar('x')), "0123456789abcdef"};
    for (const QString &pw : passwords) {
        const QString stored = scramblePassword(pw);
        EXPECT_TRUE(stored.startsWith("v1:")) << qPrintable(stored);
        EXPECT_TRUE(isProtectedPassword(stored));
        if (pw.size() > 3) {
            EXPECT_FALSE(stored.contains(pw));
        }
        EXPECT_EQ(unscramblePassword(stored), pw);
    }
    // A fresh IV each time: the same password never gives the same text twice.
    EXPECT_NE(scramblePassword("same"), scramblePassword("same"));
    EXPECT_EQ(scramblePassword(""), "");
    EXPECT_EQ(unscramblePassword(""), "");

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(secretKeyFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // No temporary key files are left behind.
    EXPECT_EQ(QDir(m_config + "/Larkspire").entryList(QDir::Files).size(), 1);
}

TEST_F(SecretTest, TamperedOrForeignValuesAreNotRevealed)
{
    const QString stored = scramblePassword("secret");
    ASSERT_FALSE(stored.isEmpty());

    // Flip one byte of the ciphertext: authentication fails, nothing comes back.
    QByteArray bytes = QByteArray::fromBase64(stored.mid(3).toLatin1());
    bytes[20] = char(bytes[20] ^ 1);
    EXPECT_EQ(unscramblePassword("v1:" + QString::fromLatin1(bytes.toBase64())), "");

    // Another user's key (here: a new key) cannot read the value.
    ASSERT_TRUE(QFile::remove(secretKeyFilePath()));
    scramblePassword("x"); // creates a new key
    EXPECT_EQ(unscramblePassword(stored), "");
    // Without any key file a protected value reads as empty, and no key is created.
    ASSERT_TRUE(QFile::remove(secretKeyFilePath()));
    EXPECT_EQ(unscramblePassword(stored), "");
    EXPECT_FALSE(QFileInfo::exists(secretKeyFilePath()));
}

TEST_F(SecretTest, InterleavedFormIsStillRead)
{
    EXPECT_EQ(unscramblePassword("aXbYcZ"), "abc");
    EXPECT_EQ(unscramblePassword(interleave("owner!")), "owner!");
    // A text that only starts like the protected form is read the old way.
    EXPECT_FALSE(isProtectedPassword("v1:x"));
    EXPECT_EQ(unscramblePassword("v1:x"), "v:");
}

TEST_F(SecretTest, SettingsFileHoldsNoReadablePassword)
{
    const QString user = "UserSecret42";
    const QString owner = "OwnerSecret77";
    {
        // Settings written by an older version: interleaved values.
        QSettings settings(settingsPath(), QSettings::NativeFormat);
        settings.setValue("pdf_user_pw", interleave(user));
        settings.setValue("pdf_owner_pw", interleave(owner));
    }
    {
        QSettings settings(settingsPath(), QSettings::NativeFormat);
        QString u, o;
        readDefaultPasswords(settings, &u, &o);
        EXPECT_EQ(u, user);
        EXPECT_EQ(o, owner);
        // The next write of the settings stores them protected.
        writeDefaultPasswords(settings, u, o);
    }
    const QByteArray file = testsupport::readFile(settingsPath());
    ASSERT_FALSE(file.isEmpty());
    for (const QString &pw : {user, owner}) {
        EXPECT_FALSE(file.contains(pw.toUtf8()));
        EXPECT_FALSE(file.contains(interleave(pw).toUtf8()));
        EXPECT_FALSE(file.contains(pw.left(6).toUtf8()));
        EXPECT_FALSE(file.contains(pw.toUtf8().toBase64()));
    }
    {
        QSettings settings(settingsPath(), QSettings::NativeFormat);
        EXPECT_TRUE(isProtectedPassword(settings.value("pdf_user_pw").toString()));
        EXPECT_TRUE(isProtectedPassword(settings.value("pdf_owner_pw").toString()));
        QString u, o;
        readDefaultPasswords(settings, &u, &o);
        EXPECT_EQ(u, user);
        EXPECT_EQ(o, owner);
    }
    {
        // Empty passwords stay empty; missing keys read as empty.
        QSettings settings(settingsPath(), QSettings::NativeFormat);
        writeDefaultPasswords(settings, "", "");
        QString u = "x", o = "y";
        readDefaultPasswords(settings, &u, &o);
        EXPECT_EQ(u, "");
        EXPECT_EQ(o, "");
        settings.clear();
        readDefaultPasswords(settings, &u, &o);
        EXPECT_EQ(u, "");
    }
}

TEST_F(SecretTest, UnusableKeyFileStoresNothing)
{
    // A key file that others could read is tightened, not rejected.
    const QString first = scramblePassword("pw");
    ASSERT_TRUE(QFile::setPermissions(secretKeyFilePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    EXPECT_EQ(unscramblePassword(first), "pw");
    EXPECT_EQ(QFileInfo(secretKeyFilePath()).permissions() & QFile::ReadOther, 0);

    // A truncated key file is not used to store anything.
    ASSERT_TRUE(testsupport::writeFile(secretKeyFilePath(), "short"));
    EXPECT_EQ(scramblePassword("pw"), "");
    EXPECT_EQ(unscramblePassword(first), "");
}
