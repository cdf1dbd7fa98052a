/*
 * Turns a list of actions into a two-level tree and keeps list and tree in step. Each action's
 * item carries a full copy of the action under Qt::UserRole, and the id in that copy is the link
 * back to the list. fill rebuilds the whole tree, while replace and removeItem change the first
 * list entry with the matching id.
 */
#include "panels/ActionTree.h"

#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace actiontree {

QString kindOfRow(int row)
{
    // The rows follow the order of the entries in the bookmark dialog's action list, so row 3,
    // "Reset form" there, gives "ResetForm"; a new order has to be made in both places.
    static const char *const kinds[]
        = {"GoTo", "Launch", "URI", "ResetForm", "Hide", "SubmitForm", "JavaScript"};
    return row >= 0 && row < int(std::size(kinds)) ? QLatin1String(kinds[row]) : QString();
}

const char *triggerHeading(const QString &trigger)
{
    static const std::pair<const char *, const char *> headings[]
        = {{"A", "Mouse Up"},   {"E", "Mouse Enter"},       {"X", "Mouse Exit"},
           {"D", "Mouse Down"}, {"Fo", "On Receive Focus"}, {"Bl", "On Lose Focus"}};
    for (const auto &[key, text] : headings) {
        if (trigger == QLatin1String(key))
            return text;
    }
    return nullptr;
}

QString kindText(const QString &kind)
{
    static const std::pair<const char *, const char *> texts[]
        = {{"GoTo", "Goto a Page View"},      {"JavaScript", "Run a JavaScript"},
           {"Launch", "Open/execute a File"}, {"URI", "Open a web link"},
           {"Hide", "Show/Hide fields"},      {"SubmitForm", "Submit a form"},
           {"ResetForm", "Reset form"}};
    for (const auto &[key, text] : texts) {
        if (kind == QLatin1String(key))
            return QString::fromLatin1(text);
    }
    return QString();
}

void addItem(QTreeWidgetItem *heading, const pdf_action_t &action)
{
    auto *item = new QTreeWidgetItem(heading);
    item->setText(0, kindText(action.kind));
    item->setData(0, Qt::UserRole, QVariant::fromValue(action));
}

void fill(QTreeWidget *tree, const QVector<pdf_action_t> &actions,
          const std::function<QString(const char *)> &headingText,
          const std::function<void(QTreeWidgetItem *, const pdf_action_t &)> &add)
{
    // clear deletes the old items, so pointers to them taken before the call are no longer valid.
    tree->clear();
    QList<std::pair<QString, QTreeWidgetItem *>> headings;
    for (const pdf_action_t &action : actions) {
        const char *text = triggerHeading(action.trigger);
        if (!text)
            continue;
        QTreeWidgetItem *heading = nullptr;
        // The headings made so far are searched by trigger, so actions with the triggers A, E, A
        // give two headings, with both A actions under the first.
        for (const auto &[trigger, item] : std::as_const(headings)) {
            if (trigger == action.trigger)
                heading = item;
        }
        if (!heading) {
            heading = new QTreeWidgetItem(tree);
            heading->setText(0, headingText(text));
            headings.append({action.trigger, heading});
        }
        add(heading, action);
    }
}

bool itemAction(const QTreeWidgetItem *item, pdf_action_t *action)
{
    if (!item)
        return false;
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid() || !data.canConvert<pdf_action_t>())
        return false;
    if (action)
        *action = data.value<pdf_action_t>();
    return true;
}

int nextId(const QVector<pdf_action_t> &actions)
{
    // Starting at 0 makes the first id of an empty list 1; ids 3 and 7 give 8.
    int largest = 0;
    for (const pdf_action_t &a : actions)
        largest = std::max(largest, int(a.id));
    return largest + 1;
}

void replace(QVector<pdf_action_t> &actions, const pdf_action_t &action)
{
    for (pdf_action_t &a : actions) {
        if (a.id == action.id) {
            a = action;
            return;
        }
    }
}

void removeItem(QTreeWidgetItem *item, QVector<pdf_action_t> &actions)
{
    pdf_action_t action;
    if (itemAction(item, &action)) {
        for (int i = 0; i < actions.size(); ++i) {
            if (actions.at(i).id == action.id) {
                actions.removeAt(i);
                break;
            }
        }
    }
    // The parent is read before the delete, since the item cannot be asked afterwards. The item's
    // destructor takes it out of the heading, so childCount no longer counts it.
    QTreeWidgetItem *heading = item->parent();
    delete item;
    if (heading && heading->childCount() == 0)
        delete heading;
}

} // namespace actiontree
