#pragma once

// The action lists of the form-field and bookmark property dialogs: the tree that shows the
// actions under their trigger headings, and the list edits behind its Add, Edit and Delete
// buttons.

#include "pdf/PdfRecords.h"

#include <QString>
#include <QVector>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace actiontree {

// The action kind of a row of the dialogs' kind lists; empty outside the list.
QString kindOfRow(int row);
// The heading of an action's trigger in the tree; null for a trigger without one.
const char *triggerHeading(const QString &trigger);
// The text an action of that kind shows in the tree.
QString kindText(const QString &kind);

// The action's item under the heading: its kind's text, the action as its data.
void addItem(QTreeWidgetItem *heading, const pdf_action_t &action);
// The tree anew: a heading for each trigger that has one, in the order first met (its text
// from `headingText`), each action under its trigger's heading through `addItem`.
void fill(QTreeWidget *tree, const QVector<pdf_action_t> &actions,
          const std::function<QString(const char *)> &headingText,
          const std::function<void(QTreeWidgetItem *, const pdf_action_t &)> &addItem);

// The action an item holds; false for a heading.
bool itemAction(const QTreeWidgetItem *item, pdf_action_t *action);
// The id of a new action: one above the largest of the list.
int nextId(const QVector<pdf_action_t> &actions);
// Puts the action in place of the list's action of the same id.
void replace(QVector<pdf_action_t> &actions, const pdf_action_t &action);
// Takes the item's action out of the list, deletes the item, and its heading when it holds
// no other.
void removeItem(QTreeWidgetItem *item, QVector<pdf_action_t> &actions);

} // namespace actiontree
