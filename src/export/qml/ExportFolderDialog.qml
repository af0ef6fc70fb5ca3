import QtQuick
import QtQuick.Dialogs

// The folder question of the export: the desktop's own dialog where the platform theme offers one,
// Qt's otherwise. `receiver` hears the answer (FolderDialogChooser).
FolderDialog {
    id: root
    property var receiver: null

    title: "Choose a folder for the images"
    onAccepted: if (root.receiver) root.receiver.chosen(root.selectedFolder)
    onRejected: if (root.receiver) root.receiver.cancelled()
}
