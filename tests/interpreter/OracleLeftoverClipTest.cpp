// W marks the path for clipping at the next painting operator, and a W left unpainted at the
// end of a form clips with the caller's next painted path; pdftoppm and Ghostscript agree.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleLeftoverClip", "oracle", 120);

TEST(OracleLeftoverClip, ClipWaitsForTheNextPaintedPath)
{
    REQUIRE_TOOL("pdftoppm");
    // The form leaves a bare W behind: the green square is filled, then clips everything
    // after it, so neither the red nor the blue fill shows outside it.
    const QByteArray content
        = "q /Fm Do Q 0 1 0 rg 20 150 100 100 re f 1 0 0 rg 0 150 300 150 re f "
          "0 0 1 rg 0 0 300 150 re f";
    const QByteArray form = "q 1 0 0 1 0 0 cm Q W";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                 "/Resources << /XObject << /Fm 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Length "
        + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream";
    const QString dir = testsupport::tempDir() + "/leftover";
    // Without the clip red and blue cover the page: about 5 dB.
    testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"), 30.0);
}
