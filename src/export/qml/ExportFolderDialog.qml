import QtQuick
import QtQuick.Dialogs

// The folder question of the export: the desktop's own dialog where the platform theme offers one,
// Qt's otherwise, opening over the window this item sits in. `receiver` hears the answer
// (FolderDialogChooser).
Item {
    id: root
    property var receiver: null
    property alias acceptLabel: folderDialog.acceptLabel
    property alias parentWindow: folderDialog.parentWindow
    readonly property FolderDialog dialog: folderDialog

    function open() { folderDialog.open() }

    FolderDialog {
        id: folderDialog
        title: "Choose a folder for the images"
        onAccepted: if (root.receiver) root.receiver.chosen(folderDialog.selectedFolder)
        onRejected: if (root.receiver) root.receiver.cancelled()
    }
}
