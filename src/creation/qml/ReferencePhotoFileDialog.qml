import QtQuick
import QtQuick.Dialogs

// The photo sheets' file question: several files, one filter, the desktop's own dialog where
// the platform theme offers one, opening over the window this item sits in. `receiver` hears the
// answer (PhotoFileDialogChooser).
Item {
    id: root
    property var receiver: null
    property alias nameFilters: fileDialog.nameFilters
    property alias title: fileDialog.title
    property alias parentWindow: fileDialog.parentWindow
    readonly property FileDialog dialog: fileDialog

    function open() { fileDialog.open() }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFiles
        onAccepted: if (root.receiver) root.receiver.chosen(fileDialog.selectedFiles)
        onRejected: if (root.receiver) root.receiver.cancelled()
    }
}
