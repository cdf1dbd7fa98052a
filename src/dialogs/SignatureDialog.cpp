/*
 * Shows the verification result of a signed field, or collects what is needed to sign an empty
 * one. Both pages are built every time; initFromField() picks one by whether the signature has
 * contents, and the Sign button exists only on the signing path. There, the chosen certificate,
 * reason, image and text options feed a preview widget, and the same widget later draws the
 * appearance for the document. The choices are saved to QSettings when the user signs and read
 * back by the next dialog. The dialog doesn't sign anything itself: after acceptance the caller
 * reads the certificate, reason, location and time from it.
 */
#include "dialogs/SignatureDialog.h"

#include "dialogs/CertificateDialog.h"
#include "dialogs/WidgetSignature.h"
#include "model/edit/FileDialogs.h"
#include "panels/LazyIcon.h"
#include "pdf/PdfUtils.h"
#include "writer/SignatureUpdate.h"
#include "writer/SignatureVerifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Read-only rather than disabled, so the text can still be selected and copied.
QLineEdit *readOnlyEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// A minWidth of 0 leaves the label at its natural width. The signing page passes 111 for its
// labels, which lines up the fields beside them across two group boxes.
QLabel *label(QWidget *parent, const char *name, const QString &text, int minWidth = 0)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    if (minWidth > 0)
        l->setMinimumWidth(minWidth);
    return l;
}

} // namespace

// The order matters: the widgets come first, then the page is chosen, then the stored values and
// the preview, and the starting certificate last, because choosing it writes to the preview.
SignatureDialog::SignatureDialog(QWidget *parent, const pdf_annot_props_t &field,
                                 const QString &path, const QRectF &rect)
    : QDialog(parent)
    , m_path(path)
{
    // Hands the verifier the function that displays a certificate, so the verifier needn't know
    // this dialog class.
    SignatureVerifier::setCertificateViewer(&CertificateDialog::show);
    setupUi();
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::close);
    stackedWidget->setCurrentIndex(1);
    QFont big = font();
    big.setPointSize(big.pointSize() + 2);
    label_sig->setFont(big);
    initFromField(field.signature);

    QSettings settings;
    cb_reason_box->addItems({tr("I am the author of this document"),
                             tr("I have reviewed this document"),
                             tr("I am approving this document"),
                             tr("I attest to the accuracy and integrity of this document"),
                             tr("I agree to specified parts of this document")});
    // Set before the signal is connected: cb_reason() writes to the preview, which isn't created
    // until further down. The key's spelling here and in the location line has to match the one
    // written in m_pb_sign().
    cb_reason_box->setEditText(
        settings.value("sing_reason", tr("I am the author of this document")).toString());
    le_location_2->setText(settings.value("sing location").toString());
    connect(cb_reason_box, &QComboBox::editTextChanged, this, &SignatureDialog::cb_reason);
    connect(pb_info_2_button, &QPushButton::clicked, this, &SignatureDialog::pb_info_2);
    connect(toolButton_browse_button, &QToolButton::pressed, this,
            &SignatureDialog::toolButton_browse);

    // The preview gets the size of the field's rectangle, with fractions cut off: 200.7 by 50.2
    // becomes 200 by 50. The fixed size also replaces the minimum size that setupUi() gave the
    // container.
    m_preview = new WidgetSignature(widget);
    m_preview->setObjectName("preview");
    const QSize size(int(rect.width()), int(rect.height()));
    widget->setFixedSize(size);
    m_preview->setFixedSize(size);
    m_preview->setDrawText(false);
    m_preview->setFontFamily(field.fontName);

    // Restored before the signals are connected, so the image isn't loaded once per box; the
    // single call to ch_textImageChecked() below applies them together.
    checkBox_image->setChecked(settings.value("draw_signature_image", false).toBool());
    checkBox_text->setChecked(settings.value("draw_signature_text", true).toBool());
    lineEdit_image->setText(settings.value("signature_image").toString());
    checkBox_stretch->setChecked(settings.value("signature_image_stretch", false).toBool());
    m_openImagePath = settings.value("openimagepath").toString();
    connect(checkBox_image, &QGroupBox::toggled, this, &SignatureDialog::ch_textImageChecked);
    connect(checkBox_text, &QCheckBox::toggled, this, &SignatureDialog::ch_textImageChecked);
    connect(checkBox_stretch, &QCheckBox::toggled, this, &SignatureDialog::ch_textImageChecked);
    ch_textImageChecked();
    // The button is created by showSigningPage(), so this is skipped for a field that is already
    // signed.
    if (m_signButton)
        chooseStartCertificate();
}

void SignatureDialog::chooseStartCertificate()
{
    // The certificate signed with last time starts chosen, or the only one there is: the
    // user signs at once rather than picking from a list of one.
    const QString last = QSettings().value("sign_as_certificate").toString();
    // -1 means nothing is preselected, and Sign then stays disabled until the user picks an entry.
    int start = m_certificates.size() == 1 ? 0 : -1;
    // A remembered nickname overrides the default: with three certificates and the second one
    // stored, start becomes 1. If the stored one is gone, a lone certificate is still chosen.
    // Should several share the nickname, the last one wins.
    for (int i = 0; i < m_certificates.size() && !last.isEmpty(); ++i) {
        if (m_certificates.at(i).nickname == last)
            start = i;
    }
    if (start >= 0) {
        // Setting the index from code doesn't send the activated signal, so the slot is called
        // directly to record the choice and fill the preview.
        cb_singAs_box->setCurrentIndex(start);
        cb_singAs(start);
    }
}

// The verifier is created with plain new and given no parent, so it is freed here. On the signing
// path there is none, and deleting a null pointer does nothing.
SignatureDialog::~SignatureDialog()
{
    delete m_verifier;
}

// Builds both pages whatever the field's state. The page order is relied on elsewhere: index 0 is
// verification and index 1 is signing. Pages are created without a parent and become owned by the
// stacked widget when added.
void SignatureDialog::setupUi()
{
    setObjectName("SignatureDialog");
    setWindowTitle(tr("Signature Properties"));
    resize(563, 535);
    auto *layout = new QVBoxLayout(this);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName("stackedWidget");
    layout->addWidget(stackedWidget);

    // Verification page.
    auto *page = new QWidget();
    page->setObjectName("page");
    auto *pageLayout = new QVBoxLayout(page);
    auto *status = new QHBoxLayout();
    label_pix = label(page, "label_pix", QString());
    label_pix->setFixedSize(32, 32);
    // The valid picture is the default. showVerification() replaces it in the other outcomes and
    // sets just the text for a valid signature, so this line is what shows the shield.
    label_pix->setPixmap(statusPixmap(StatusValid));
    label_sig = label(page, "label_sig", QString());
    status->addWidget(label_pix);
    status->addWidget(label_sig, 1);
    pageLayout->addLayout(status);
    auto *groupBox = new QGroupBox(tr("Details"), page);
    groupBox->setObjectName("groupBox");
    auto *details = new QGridLayout(groupBox);
    le_signed = readOnlyEdit(groupBox, "le_signed");
    pb_info_2_button = new QPushButton(tr("Info"), groupBox);
    pb_info_2_button->setObjectName("pb_info_2");
    le_reason = readOnlyEdit(groupBox, "le_reason");
    le_date = readOnlyEdit(groupBox, "le_date");
    le_date->setMinimumWidth(211);
    le_location = readOnlyEdit(groupBox, "le_location");
    details->addWidget(label(groupBox, "label", tr("Signed by:")), 0, 0);
    details->addWidget(le_signed, 0, 1);
    details->addWidget(pb_info_2_button, 0, 2);
    details->addWidget(label(groupBox, "label_3", tr("Reason:")), 1, 0);
    details->addWidget(le_reason, 1, 1, 1, 2);
    details->addWidget(label(groupBox, "label_4", tr("Date:")), 2, 0);
    details->addWidget(le_date, 2, 1, 1, 2);
    details->addWidget(label(groupBox, "label_5", tr("Location:")), 3, 0);
    details->addWidget(le_location, 3, 1, 1, 2);
    pageLayout->addWidget(groupBox);
    auto *groupBox_2 = new QGroupBox(tr("Validation Summary"), page);
    groupBox_2->setObjectName("groupBox_2");
    groupBox_2->setMinimumHeight(131);
    auto *summary = new QVBoxLayout(groupBox_2);
    textEdit_summary = new QTextEdit(groupBox_2);
    textEdit_summary->setObjectName("textEdit_summary");
    textEdit_summary->setReadOnly(true);
    summary->addWidget(textEdit_summary);
    pageLayout->addWidget(groupBox_2);
    auto *contact = new QHBoxLayout();
    le_contact = readOnlyEdit(page, "le_contact");
    contact->addWidget(label(page, "label_10", tr("Signer's Contact Information:")));
    contact->addWidget(le_contact, 1);
    pageLayout->addLayout(contact);
    stackedWidget->addWidget(page);

    // Signing page.
    auto *page_2 = new QWidget();
    page_2->setObjectName("page_2");
    auto *signLayout = new QVBoxLayout(page_2);
    auto *groupBox_5 = new QGroupBox(page_2);
    groupBox_5->setObjectName("groupBox_5");
    auto *certRow = new QHBoxLayout(groupBox_5);
    cb_singAs_box = new QComboBox(groupBox_5);
    cb_singAs_box->setObjectName("cb_singAs");
    pb_info_button = new QPushButton(tr("Info"), groupBox_5);
    pb_info_button->setObjectName("pb_info");
    certRow->addWidget(label(groupBox_5, "label_2", tr("Sign As"), 111));
    certRow->addWidget(cb_singAs_box, 1);
    certRow->addWidget(pb_info_button);
    signLayout->addWidget(groupBox_5);
    auto *groupBox_3 = new QGroupBox(tr("Text For Signing"), page_2);
    groupBox_3->setObjectName("groupBox_3");
    auto *texts = new QGridLayout(groupBox_3);
    le_location_2 = new QLineEdit(groupBox_3);
    le_location_2->setObjectName("le_location_2");
    cb_reason_box = new QComboBox(groupBox_3);
    cb_reason_box->setObjectName("cb_reason");
    cb_reason_box->setEditable(true);
    texts->addWidget(label(groupBox_3, "label_6", tr("Location"), 111), 0, 0);
    texts->addWidget(le_location_2, 0, 1);
    texts->addWidget(label(groupBox_3, "label_7", tr("Reason"), 111), 1, 0);
    texts->addWidget(cb_reason_box, 1, 1);
    signLayout->addWidget(groupBox_3);
    auto *groupBox_4 = new QGroupBox(tr("Signature Preview"), page_2);
    groupBox_4->setObjectName("groupBox_4");
    groupBox_4->setMinimumHeight(131);
    auto *previewLayout = new QVBoxLayout(groupBox_4);
    widget = new QWidget(groupBox_4);
    widget->setObjectName("widget");
    widget->setMinimumSize(251, 98);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(0);
    previewLayout->addWidget(widget, 0, Qt::AlignCenter);
    signLayout->addWidget(groupBox_4);
    checkBox_image = new QGroupBox(tr("Show Image"), page_2);
    checkBox_image->setObjectName("checkBox_image");
    // A checkable group box disables its children while unchecked, so the browse button and the
    // stretch option work only while the image is switched on.
    checkBox_image->setCheckable(true);
    checkBox_image->setMinimumHeight(100);
    auto *imageLayout = new QGridLayout(checkBox_image);
    lineEdit_image = readOnlyEdit(checkBox_image, "lineEdit_image");
    toolButton_browse_button = new QToolButton(checkBox_image);
    toolButton_browse_button->setObjectName("toolButton_browse");
    toolButton_browse_button->setText("...");
    checkBox_stretch = new QCheckBox(tr("Stretch Image"), checkBox_image);
    checkBox_stretch->setObjectName("checkBox_stretch");
    imageLayout->addWidget(lineEdit_image, 0, 0);
    imageLayout->addWidget(toolButton_browse_button, 0, 1);
    imageLayout->addWidget(checkBox_stretch, 1, 0, 1, 2);
    signLayout->addWidget(checkBox_image);
    checkBox_text = new QCheckBox(tr("Show Text"), page_2);
    checkBox_text->setObjectName("checkBox_text");
    signLayout->addWidget(checkBox_text);
    stackedWidget->addWidget(page_2);

    // Close has the reject role and so closes the dialog. The Sign button is added to this box
    // later, on the signing path.
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName("buttonBox");
    layout->addWidget(buttonBox);
}

// The status is used directly as an index into the array, so the names must stay in the order of
// the enum. A theme without the picture gives an empty pixmap, and the label stays blank.
QPixmap SignatureDialog::statusPixmap(Status status)
{
    // The desktop theme's standard pictures: a shield for a valid signature, a question for
    // an unknown signer, the error sign for a broken one.
    static const char *const names[] = {"security-high", "dialog-question", "dialog-error"};
    useDesktopIconTheme();
    return QIcon::fromTheme(QString::fromLatin1(names[status])).pixmap(32, 32);
}

// Turns a PDF date into readable form. Anything but the full form of 23 characters, "D:", 14
// digits and a zone such as +02'00', is returned as it stands rather than cut in the wrong places.
QString SignatureDialog::displayDate(const QString &m)
{
    if (!m.startsWith("D:") || m.size() != 23)
        return m;
    // The positions count the separators already inserted, so they must go in from left to right.
    // D:20240305140709+02'00' becomes 2024/03/05 14:07:09+02'00'.
    QString d = m.mid(2);
    d.insert(4, '/');
    d.insert(7, '/');
    d.insert(10, ' ');
    d.insert(13, ':');
    d.insert(16, ':');
    return d;
}

// Empty contents mean the field is not signed yet, so it goes to the signing page and no verifier
// is created.
void SignatureDialog::initFromField(const pdf_signature_t &signature)
{
    m_signature = signature;
    if (signature.contents.isEmpty()) {
        showSigningPage();
        return;
    }
    m_verifier = new SignatureVerifier(signature, m_path);
    stackedWidget->setCurrentIndex(0);
    le_date->setText(displayDate(signature.signingTime));
    le_location->setText(signature.location);
    le_reason->setText(signature.reason);
    // The name stored in the signature is a first value; showVerification() replaces it when the
    // verifier supplies a signer name, so it has to run after this.
    le_signed->setText(signature.name);
    showVerification();
}

// Prepares signing: adds the Sign button, loads the certificates and leaves both buttons that need
// a choice disabled.
void SignatureDialog::showSigningPage()
{
    stackedWidget->setCurrentIndex(1);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SignatureDialog::m_pb_sign);
    m_signButton = buttonBox->addButton(tr("Sign"), QDialogButtonBox::AcceptRole);
    m_signButton->setObjectName("pb_sign");
    m_signButton->setEnabled(false);
    m_store.fill();
    m_certificates = m_store.certificates();
    // Entries are added in list order, so a row in the box is also the index into m_certificates.
    // Sorting or filtering one without the other would sign with the wrong certificate.
    for (const cert_entry_t &e : std::as_const(m_certificates))
        cb_singAs_box->addItem(e.name);
    // Adding items to an empty combo box selects the first one. Clearing that keeps the box from
    // showing a certificate that m_chosen doesn't hold.
    cb_singAs_box->setCurrentIndex(-1);
    // Activated is sent for the user's picks and not for changes made by code, which is why
    // chooseStartCertificate() calls the slot itself.
    connect(cb_singAs_box, &QComboBox::activated, this, &SignatureDialog::cb_singAs);
    connect(pb_info_button, &QPushButton::clicked, this, &SignatureDialog::pb_info);
    pb_info_button->setEnabled(false);
}

// Combines two separate checks, the verifier's result and the byte range, into the picture, the
// heading and the summary. A negative result is a failure, 1 is a valid signature, and other
// values mean the signer couldn't be tied to a trusted identity.
void SignatureDialog::showVerification()
{
    const QString valid = tr("Signature is VALID");
    const QString invalid = tr("Signature is INVALID");
    const QString unknown = tr("Signature validity is UNKNOWN");
    const QString unchanged = tr("Document has not been changed since the signatures was applied.");
    const QString altered
        = tr("The document has been altered or corrupted since the signatures was applied.");
    const QString badRange = tr("Details: The signature byte range is invalid");
    const QString untrusted
        = tr("The signers identity is unknown because it has not been include in your list of "
             "trusted identities and none of its parent certificates is trust identities.");
    const int result = m_verifier->verify(nullptr);
    const QPixmap error = statusPixmap(StatusInvalid);
    if (result < 0) {
        // After a failed verification the Info button is off and the function ends here, so the
        // signer shown stays the name from the field.
        pb_info_2_button->setEnabled(false);
        label_pix->setPixmap(error);
        label_sig->setText(invalid);
        textEdit_summary->append(altered);
        return;
    }
    const bool sound = m_verifier->checkByteRange();
    pb_info_2_button->setEnabled(true);
    // Only both checks together give the valid heading; the shield is already in place from
    // setupUi().
    if (result == 1 && sound) {
        label_sig->setText(valid);
        textEdit_summary->append(unchanged);
    } else if (result == 1) {
        label_pix->setPixmap(error);
        label_sig->setText(badRange);
        textEdit_summary->append(altered);
    } else if (sound) {
        // The signature and its range hold but the signer isn't trusted, so this is shown as
        // unknown and not as invalid, with both findings in the summary.
        label_pix->setPixmap(statusPixmap(StatusUnknown));
        label_sig->setText(unknown);
        textEdit_summary->append(unchanged);
        textEdit_summary->append("\n");
        textEdit_summary->append(untrusted);
    } else {
        label_pix->setPixmap(error);
        label_sig->setText(altered);
        textEdit_summary->append(badRange);
    }
    // The verifier's signer name takes precedence over the one written in the field. The email is
    // used just to fill a contact line that is still empty.
    if (!m_verifier->signerName().isEmpty())
        le_signed->setText(m_verifier->signerName());
    if (!m_verifier->signerEmail().isEmpty() && le_contact->text().isEmpty())
        le_contact->setText(m_verifier->signerEmail());
}

// Records the choice and enables what depends on it. An index outside the list, such as -1,
// changes nothing, so an earlier choice stays in force.
void SignatureDialog::cb_singAs(int index)
{
    if (index < 0 || index >= m_certificates.size())
        return;
    m_chosen = index;
    pb_info_button->setEnabled(true);
    if (m_signButton)
        m_signButton->setEnabled(true);
    m_signerName = m_certificates.at(index).name;
    m_signerEmail = m_certificates.at(index).email;
    m_preview->setName(m_signerName);
    m_preview->setSignedBy(tr("Digitally signed by ") + m_signerName);
    m_preview->setEmail(tr("Email: ") + m_signerEmail);
    m_preview->setReason(tr("Reason: ") + reason());
    // The time of choosing, as a provisional value. setSigningTime() replaces it with the moment
    // used for the signature.
    m_preview->setDate(tr("Date: ") + QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss ")
                       + timeZoneSuffix());
}

// Call this before drawAppearance() if the drawn date is to match the signature, since both use
// the same preview. A date shorter than "D:" plus 14 digits, 16 characters, is ignored and the
// earlier date stays.
void SignatureDialog::setSigningTime(const QString &pdfDate)
{
    // "D:YYYYMMDDHHmmSS+HH'mm'": the preview's date shows the same moment the signature holds.
    if (!pdfDate.startsWith("D:") || pdfDate.size() < 16)
        return;
    // Without the prefix the fields sit at fixed offsets, and what follows the 14 digits is the
    // zone. D:20240305140709+02'00' gives 2024/03/05 14:07:09 +02'00'.
    const QString d = pdfDate.mid(2);
    m_preview->setDate(tr("Date: ") + d.mid(0, 4) + '/' + d.mid(4, 2) + '/' + d.mid(6, 2) + ' '
                       + d.mid(8, 2) + ':' + d.mid(10, 2) + ':' + d.mid(12, 2) + ' ' + d.mid(14));
}

// The signal's text is ignored; reason() reads the same box, so the preview and the value handed
// to the caller have one source.
void SignatureDialog::cb_reason(const QString &)
{
    m_preview->setReason(tr("Reason: ") + reason());
}

void SignatureDialog::pb_info()
{
    if (CERTCertificate *c = certificate())
        CertificateDialog::show(c, this);
}

// Runs the verification again, this time with the dialog passed along. The verifier is absent on
// the signing path, hence the test.
void SignatureDialog::pb_info_2()
{
    if (m_verifier)
        m_verifier->verify(this);
}

// A cancelled file dialog leaves the current image alone. The chosen path goes only into the line
// edit here; m_pb_sign() saves it when the user signs.
void SignatureDialog::toolButton_browse()
{
    const QString file
        = filedialogs::openFileName(this, tr("Open Image"), m_openImagePath,
                                    tr("Image Files (*.tif *.png *.jpg *.jpeg *.bmp)"));
    if (file.isEmpty())
        return;
    lineEdit_image->setText(file);
    m_preview->setDrawImage(true);
    m_preview->loadImage(file);
}

// Brings the preview in line with the three options; it serves their signals and the initial setup
// alike. With the image switched on but no path given, the image setting is left as it was,
// because there is nothing to load.
void SignatureDialog::ch_textImageChecked()
{
    if (checkBox_image->isChecked() && !lineEdit_image->text().isEmpty()) {
        m_preview->setDrawImage(true);
        m_preview->loadImage(lineEdit_image->text());
        QPalette palette = lineEdit_image->palette();
        // A remembered image may have been moved or deleted since; its path is then shown in red.
        palette.setColor(QPalette::Text,
                         QFileInfo::exists(lineEdit_image->text()) ? Qt::black : Qt::red);
        lineEdit_image->setPalette(palette);
    } else if (!checkBox_image->isChecked()) {
        m_preview->setDrawImage(false);
    }
    m_preview->setDrawText(checkBox_text->isChecked());
    m_preview->setStretchImage(checkBox_stretch->isChecked());
}

// Saves the choices as defaults for the next dialog, then accepts. Closing without signing saves
// nothing. The certificate test also guarantees that m_chosen is a valid index for the nickname
// lookup below.
void SignatureDialog::m_pb_sign()
{
    if (!certificate())
        return;
    QSettings settings;
    // An empty path doesn't overwrite the stored image.
    if (!lineEdit_image->text().isEmpty())
        settings.setValue("signature_image", lineEdit_image->text());
    settings.setValue("sing_reason", cb_reason_box->currentText());
    settings.setValue("sing location", le_location_2->text());
    settings.setValue("signature_image_stretch", checkBox_stretch->isChecked());
    settings.setValue("draw_signature_text", checkBox_text->isChecked());
    settings.setValue("draw_signature_image", checkBox_image->isChecked());
    // chooseStartCertificate() compares this nickname, not the row, since rows can shift when
    // certificates are added or removed.
    settings.setValue("sign_as_certificate", m_certificates.at(m_chosen).nickname);
    accept();
}

QString SignatureDialog::reason() const
{
    return cb_reason_box->currentText();
}

QString SignatureDialog::location() const
{
    return le_location_2->text();
}

// Asked for on each call and not kept here. A caller that needs the preview and the signature to
// show the same moment should take it once and pass that value to setSigningTime().
QString SignatureDialog::signingTime() const
{
    return signatureSigningTime();
}

// Returns 0 while no certificate is chosen. Otherwise the store is asked by index, which relies on
// m_certificates having the store's own order.
int SignatureDialog::signatureLength() const
{
    return m_chosen < 0 ? 0 : m_store.placeholderLength(m_chosen);
}

// Null when nothing is chosen, which callers must check for. The pointer is the one held in the
// list and no reference is added here, so it should not be released by the caller on this method's
// account.
CERTCertificate *SignatureDialog::certificate() const
{
    return m_chosen < 0 || m_chosen >= m_certificates.size()
        ? nullptr
        : m_certificates.at(m_chosen).certificate;
}

// Drawn by the preview widget itself, so the texts, image and options in the document are the ones
// the user saw.
void SignatureDialog::drawAppearance(QList<PdfShape> *shapes, FontFaceList *fontFaces, double zoom,
                                     const QString &appDir, const SysFontList *systemFonts)
{
    m_preview->drawOnDevice(shapes, fontFaces, zoom, appDir, systemFonts);
}
