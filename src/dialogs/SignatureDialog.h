#pragma once

// The dialog of a signature field: the verification page for a signed field (status, the
// stored texts and a summary from SignatureVerifier), the signing page for any other
// (certificate, reason, location and the look of the visible signature with a preview).

#include "pdf/PdfRecords.h"
#include "writer/SystemStoreCert.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class FontFaceList;
class PdfShape;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class SignatureVerifier;
class SysFontList;
class WidgetSignature;

class SignatureDialog : public QDialog
{
    Q_OBJECT
public:
    // The field's properties, the open file's path (empty for a new document) and the field's
    // rectangle in page units.
    SignatureDialog(QWidget *parent, const pdf_annot_props_t &field, const QString &path,
                    const QRectF &rect);
    ~SignatureDialog() override;

    QString reason() const;
    QString location() const;
    QString signerName() const { return m_signerName; }
    QString signerEmail() const { return m_signerEmail; }
    // The current local time as a PDF date, read when asked.
    QString signingTime() const;
    // Makes the drawn date show the given signing time (a PDF date), the one the signature
    // is written with.
    void setSigningTime(const QString &pdfDate);
    // Placeholder length of the chosen certificate; 0 when none is chosen.
    int signatureLength() const;
    // The chosen certificate (owned by the dialog's list); null when none.
    CERTCertificate *certificate() const;
    void drawAppearance(QList<PdfShape> *shapes, FontFaceList *fontFaces, double zoom,
                        const QString &appDir, const SysFontList *systemFonts);
    WidgetSignature *preview() const { return m_preview; }
    // The verification page's date text of a stored signing time.
    static QString displayDate(const QString &signingTime);
    // The picture beside the verification result.
    enum Status { StatusValid, StatusUnknown, StatusInvalid };
    static QPixmap statusPixmap(Status status);

private:
    void setupUi();
    void initFromField(const pdf_signature_t &signature);
    void showSigningPage();
    // Chooses the certificate signed with last time, or the only one there is.
    void chooseStartCertificate();
    void showVerification();
    void cb_singAs(int index);
    void cb_reason(const QString &text);
    void pb_info();
    void pb_info_2();
    void toolButton_browse();
    void ch_textImageChecked();
    void m_pb_sign();

    QStackedWidget *stackedWidget = nullptr;
    QLabel *label_pix = nullptr;
    QLabel *label_sig = nullptr;
    QLineEdit *le_signed = nullptr;
    QPushButton *pb_info_2_button = nullptr;
    QLineEdit *le_reason = nullptr;
    QLineEdit *le_date = nullptr;
    QLineEdit *le_location = nullptr;
    QTextEdit *textEdit_summary = nullptr;
    QLineEdit *le_contact = nullptr;
    QComboBox *cb_singAs_box = nullptr;
    QPushButton *pb_info_button = nullptr;
    QLineEdit *le_location_2 = nullptr;
    QComboBox *cb_reason_box = nullptr;
    QWidget *widget = nullptr;
    QGroupBox *checkBox_image = nullptr;
    QCheckBox *checkBox_stretch = nullptr;
    QLineEdit *lineEdit_image = nullptr;
    QToolButton *toolButton_browse_button = nullptr;
    QCheckBox *checkBox_text = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *m_signButton = nullptr;

    WidgetSignature *m_preview = nullptr;
    QString m_signerName;
    QString m_signerEmail;
    QString m_openImagePath;
    SystemStoreCert m_store;
    QList<cert_entry_t> m_certificates;
    int m_chosen = -1;
    pdf_signature_t m_signature;
    QString m_path;
    SignatureVerifier *m_verifier = nullptr;
};
