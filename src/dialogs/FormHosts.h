#pragma once

// Installs on a document the windows its pages open for forms and notes: the popup window of
// note annotations (with its "Options" dialog) and the form-field properties dialog. The
// main window and the probe call it alike.

class Document;

void installFormHosts(Document &document);
