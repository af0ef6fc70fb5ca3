import QtQuick
import QtQuick.Dialogs

// The save question of one file: the desktop's own dialog where the platform theme offers one,
// opening over the window this item sits in with the proposed file. `receiver` hears the answer
// (SaveDialogChooser).
Item {
    id: root
    property var receiver: null
    property alias selectedFile: fileDialog.selectedFile
    property alias nameFilters: fileDialog.nameFilters
    property alias parentWindow: fileDialog.parentWindow
    readonly property FileDialog dialog: fileDialog

    function open() { fileDialog.open() }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.SaveFile
        onAccepted: if (root.receiver) root.receiver.chosen(fileDialog.selectedFile)
        onRejected: if (root.receiver) root.receiver.cancelled()
    }
}
