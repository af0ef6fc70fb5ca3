import QtQuick
import Korvel

// The product wordmark at the given width, scaled to fit; announced as "Korvel".
KorvelBrandImage {
    name: "wordmark"
    width: 188
    height: width / aspect
    Accessible.role: Accessible.Graphic
    Accessible.name: "Korvel"
}
