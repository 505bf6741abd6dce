// The record editor window: the domain path, the list of the domain shown
// (a view over a model of the working copy's rows), the File and Item menus, and the
// record dialogs. Not modal; nothing reaches the server until Save.
#pragma once

#include <QMainWindow>

#include <functional>

#include "app/dispatch.h"
#include "controls/collist_rows.h"
#include "editor/perm_editor.h"

class QAction;
class QComboBox;
class QDialog;
class QMenu;
class QToolButton;
class ColList;
class Server;

class frmPerm : public QMainWindow {
    Q_OBJECT
public:
    explicit frmPerm(Server& srv, QWidget* parent = nullptr);

    // Runs a modal dialog, the sockets held while it is open.
    std::function<int(QDialog&)> ExecDialog = [](QDialog& d) { return Exec(d); };
    // Runs a command that changes the server (save), as one dispatch.
    std::function<void(const std::function<void()>&)> Run = [](const std::function<void()>& f) { Dispatch::Run(f); };

    // Builds the working copy anew from the server and shows the root.
    void Reload();
    // The program is ending: the records are saved, as the default answer
    // of the close question would, and the window closes without asking.
    void EndWithProgram();

    PermEditor ed;
    ColList* JHList = nullptr;
    QComboBox* comDomain = nullptr;
    QToolButton* cmdUp = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuItem = nullptr;
    QMenu* mnuNew = nullptr;
    QAction* mnuNewDomain = nullptr;
    QAction* mnuNewA = nullptr;
    QAction* mnuNewNS = nullptr;
    QAction* mnuNewCNAME = nullptr;
    QAction* mnuNewMX = nullptr;
    QAction* mnuNewTXT = nullptr;
    QAction* mnuNewSRV = nullptr;
    QAction* mnuNewDHCP = nullptr;
    QAction* mnuNewSub = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuOpenSep = nullptr;
    QAction* mnuProperties = nullptr;
    QAction* mnuDelete = nullptr;
    // The Item menu's own commands for the two record kinds beyond the
    // first ones, so the row's pop-up offers them too.
    QAction* mnuItemSep = nullptr;
    QAction* mnuItemTXT = nullptr;
    QAction* mnuItemSRV = nullptr;

    // The commands, as the menus run them.
    void NewRecord(int recType);  // 6 opens the domain dialog
    void Properties();
    void Delete();
    void Open();
    void Save();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool ending_ = false;

    // The window built step by step.
    void BuildMenus();
    void ConnectMenus();
    void BuildCentral();
    void ConnectList();
    // A double click or Return: a domain opens, a record shows its dialog.
    void OpenOrProperties();
    // The right button: the Item menu on a row, else the File menu.
    void PopUp(bool hit);
    static int Exec(QDialog& d);
    void Refreshed();
    // Widens the window, within its screen, until the rows shown fit whole
    // (a secondary zone's data, a long text record).
    void FitRows();
    void Select();
    void OpenDialog(int recType, int editIndex);

    Server& srv_;
    // The rows of the domain shown, as the working copy lists them.
    ListRows<PermRow> records_;
};
