#pragma once

#include "RasterCompare.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

#include <functional>
#include <vector>

// scrivet-probe: a headless command line over the engine for tests, oracles and
// benchmarks. Each subcommand is one function; ProbeCommandTable.h lists them and says which
// executable serves each (main.cpp: the light one, ProbeGuiMain.cpp: the other).

// The arguments of one subcommand: positional words and "--name value" options.
// Options listed as flags take no value ("--raw").
class ProbeArgs
{
public:
    ProbeArgs(const QStringList &args, const QStringList &flags = {});

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    int count() const { return int(m_positional.size()); }
    QString at(int i) const { return i < count() ? m_positional.at(i) : QString(); }
    bool has(const QString &name) const;
    QString value(const QString &name, const QString &fallback = {}) const;

private:
    QStringList m_positional;
    QStringList m_names;
    QStringList m_values;
    QString m_error;
};

// Output helpers: everything the probe prints goes through these.
void probeOut(const QByteArray &bytes);
void probeOutLine(const QString &line);
void probeErr(const QString &line);
// Ends a command that has written all its output: flushes the output and ends the process
// with this status at once, leaving what the command still holds (a whole document's
// objects) to the system, which takes it back far faster than freeing it object by object.
// Under the sanitizers it only returns the status, so that the command's objects are still
// freed and the leak checker sees them go.
int probeFinish(int status);
// Within a batch (several commands in one process) probeFinish only returns the status.
void probeSetBatch(bool batch);
// Writes a binary PPM of w x h pixels to the file outName, or to standard output when it is
// empty: row(y, out) fills out with the 3 * w bytes of row y. Rows go out in bands through
// one small buffer, so a 300 dpi page does not take a second page-sized block of fresh
// memory. False (with a line on standard error) when the file cannot be written.
bool probeWritePpm(const QString &outName, int w, int h,
                   const std::function<void(int y, unsigned char *out)> &row);
// The same for a rendered page image (the graphical executable only).
bool probeWriteImagePpm(const QString &outName, const QImage &image);
// JSON string literal of a text (quotes included).
QString jsonString(const QString &text);
// A number with ten significant digits, as the JSON output prints coordinates.
QString jsonNumber(double v);
// A number rounded to two decimals and printed with both (find and edit-text output).
QString twoDecimals(double v);

// Comma-separated permission names (print, modify, copy, annotate, fill-forms,
// accessibility, assemble, print-high, all, none) to PdfEncrypt flags; -1 and the bad
// name for an unknown one.
int parsePermissions(const QString &list, QString *bad);

// The usage text: every command of both executables.
void printProbeUsage();
// What an executable that serves only some commands does with any other: a known command
// is refused with the name of the executable (the launcher starts the right one), anything
// else prints the usage. Returns the exit status, 2.
int refuseOtherProbeCommand(const char *executable, int argc, char **argv);

// Returned by a command of the light executable that finds it needs the other one (an input
// only Qt Gui can read): the light executable then hands the whole command line over.
constexpr int kProbeHandOver = -1;

// Subcommands. Each returns the process exit status.
int probeVersion(const QStringList &args);
int probeInfo(const QStringList &args);
int probePages(const QStringList &args);
int probeXref(const QStringList &args);
int probeObject(const QStringList &args);
int probeRaster(const QStringList &args);
// raster-diff compares two RGB images; `read` loads each of them.
using ProbeImageReader = ProbeImageRead (*)(const QString &path, int *w, int *h, QByteArray *rgb);
int probeRasterDiff(const QStringList &args, ProbeImageReader read);
// PPM, or any format Qt Gui reads, taken as opaque RGB.
ProbeImageRead readImageRgb(const QString &path, int *w, int *h, QByteArray *rgb);
int probeEncrypt(const QStringList &args);
int probeSave(const QStringList &args);
int probeStream(const QStringList &args);
int probeWalk(const QStringList &args);
// image writes a JPEG 2000 image through `jpx`. The JPEG 2000 decoder shares its object file
// with an encoder that uses Qt Gui: the light executable passes null and hands such an image
// over.
struct JpxImage;
using ProbeJpxDecoder = bool (*)(const QByteArray &in, JpxImage &image);
int probeImage(const QStringList &args, ProbeJpxDecoder jpx);
int probePageRender(const QStringList &args);
// True for the commands that need a widget application.
bool probeNeedsGui(const char *command);
int probeFonts(const QStringList &args);
int probeSpans(const QStringList &args);
int probeSceneShapes(const QStringList &args);
int probeShapes(const QStringList &args);
int probeOutline(const QStringList &args);
int probeDests(const QStringList &args);
int probeAttachments(const QStringList &args);
int probeFields(const QStringList &args);
int probeOps(const QStringList &args);
int probeTrace(const QStringList &args);
int probeBbox(const QStringList &args);
int probeImages(const QStringList &args);
int probeRender(const QStringList &args);
// Whether the render command line argv (argv[1] is "render") paints a page from its shapes,
// which takes a widget application; the raster back end does not.
bool probeRenderNeedsWidgets(int argc, char **argv);
// The 1-based PAGE argument at position i as a 0-based index; -1 when it is out of range.
int probePageIndex(const ProbeArgs &a, int i, int pageCount);
// FILE (first positional argument) is an XPS package: chosen by content, whatever its name.
bool probeIsXpsFile(const ProbeArgs &a);
int probePrint(const QStringList &args);
int probeEdit(const QStringList &args);
int probeExport(const QStringList &args);
int probeFind(const QStringList &args);
// info and pages of an XPS package (the light executable hands packages over).
int probeXpsInfo(const QStringList &args);
int probeXpsPages(const QStringList &args);
// The form fields and annotations of every page of FILE (first positional argument), in page
// order, as the loader reads them for the document; false (status set, reason printed) when
// the file cannot be opened. With signatureFieldsOnly, only the pages that hold a widget of
// a signature field of the form are read.
struct pdf_annot_props_t;
bool probeReadAnnotations(const ProbeArgs &a, QList<pdf_annot_props_t> *annotations, int *status,
                          bool signatureFieldsOnly = false);
int probeVerify(const QStringList &args);
int probeSign(const QStringList &args);
// Builds the subset font program of a font file for a text's characters.
int probeSubset(const QStringList &args);
