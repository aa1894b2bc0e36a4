#pragma once

// The object names of the windows' controls that programs and tests drive
// from outside. Each name carries its control's type, so that a control
// driven the wrong way does not compile; test_WindowDriver checks that every
// name below is found in the real windows with that type.

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QTableView;
class QTreeView;
class QWidget;

/** The object name of a control of type Widget. */
template <typename Widget>
struct Control {
    const char* name;
};

/** The main window's panel. */
namespace Panel {
inline constexpr Control<QFrame> Panel1{"Panel1"};
inline constexpr Control<QScrollArea> Panel1Scroll{"Panel1Scroll"};  // holds Panel1, scrolls it in a short window
inline constexpr Control<QComboBox> Selectcode{"Selectcode"};
inline constexpr Control<QComboBox> SelectX{"SelectX"};
inline constexpr Control<QComboBox> SelectY{"SelectY"};
inline constexpr Control<QComboBox> SelectP{"SelectP"};
inline constexpr Control<QLineEdit> EditXmin{"EditXmin"};
inline constexpr Control<QLineEdit> EditYmin{"EditYmin"};
inline constexpr Control<QLineEdit> EditXmax{"EditXmax"};
inline constexpr Control<QLineEdit> EditYmax{"EditYmax"};
inline constexpr Control<QLineEdit> EditPmax{"EditPmax"};
inline constexpr Control<QLineEdit> EditPmaxs{"EditPmaxs"};
inline constexpr Control<QLineEdit> EditPix{"EditPix"};
inline constexpr Control<QLineEdit> EditReilly{"EditReilly"};
inline constexpr Control<QLineEdit> EditReilly2{"EditReilly2"};
inline constexpr Control<QPushButton> ModifCarto{"ModifCarto"};
inline constexpr Control<QPushButton> ModifModele{"ModifModele"};
inline constexpr Control<QPushButton> Randomcolor{"Randomcolor"};
inline constexpr Control<QCheckBox> Cart_Codes{"Cart_Codes"};
inline constexpr Control<QCheckBox> Cart_Centres{"Cart_Centres"};
inline constexpr Control<QCheckBox> Cart_niv{"Cart_niv"};
inline constexpr Control<QCheckBox> Cart_Liens{"Cart_Liens"};
inline constexpr Control<QCheckBox> Cart_aires1{"Cart_aires1"};
inline constexpr Control<QCheckBox> Cart_aires2{"Cart_aires2"};

inline constexpr Control<QLabel> LabelCRS{"LabelCRS"};  // below the described controls: the system in force
// Below the described controls: the interaction function and its span and beta.
inline constexpr Control<QComboBox> SelectInteraction{"SelectInteraction"};
inline constexpr Control<QLineEdit> EditPortee{"EditPortee"};
inline constexpr Control<QLineEdit> EditBeta{"EditBeta"};
inline constexpr Control<QCheckBox> Cart_fond{"Cart_fond"};  // below too: the base map, once one is chosen
// Below too: Stewart's potential and its classes (their number, method and the user's breaks).
inline constexpr Control<QCheckBox> Cart_potentiel{"Cart_potentiel"};
inline constexpr Control<QLineEdit> EditClasses{"EditClasses"};
inline constexpr Control<QComboBox> SelectClasses{"SelectClasses"};
inline constexpr Control<QLineEdit> EditSeuils{"EditSeuils"};  // breaks between semicolons

// The items of "SelectClasses", in their order.
inline constexpr int EqualIntervalsItem = 0;  // "intervalles égaux"
inline constexpr int QuantilesItem = 1;       // "quantiles"
inline constexpr int UserBreaksItem = 2;      // "seuils choisis"

/** The four column pickers, in the panel's order. */
inline constexpr Control<QComboBox> ColumnPickers[] = {Selectcode, SelectX, SelectY, SelectP};
}  // namespace Panel

/** The main window's menus. */
namespace Menu {
inline constexpr Control<QMenu> Donnes1{"Donnes1"};
inline constexpr Control<QMenu> Carte1{"Carte1"};
inline constexpr Control<QAction> Charger{"Charger"};
inline constexpr Control<QAction> Exporter{"Exporter"};
inline constexpr Control<QAction> Tracer{"Tracer"};
inline constexpr Control<QAction> Enregistrer{"Enregistrer"};
inline constexpr Control<QAction> OuvrirCouche{"OuvrirCouche"};
inline constexpr Control<QAction> ExporterSIG{"ExporterSIG"};
inline constexpr Control<QAction> ExporterRaster{"ExporterRaster"};
inline constexpr Control<QAction> FondDeCarte{"FondDeCarte"};
inline constexpr Control<QAction> Hierarchie{"Hierarchie"};
}  // namespace Menu

/** The dock "Hiérarchie" of the main window. */
namespace Hierarchy {
inline constexpr Control<QDockWidget> DockHierarchie{"DockHierarchie"};
inline constexpr Control<QTreeView> TreeHierarchie{"TreeHierarchie"};  // code in column 0, unit number under Qt::UserRole
inline constexpr Control<QLineEdit> EditRecherche{"EditRecherche"};
inline constexpr Control<QLabel> FicheUnite{"FicheUnite"};
inline constexpr Control<QSlider> SliderFriction{"SliderFriction"};  // friction times 100
inline constexpr Control<QSlider> SliderSeuil{"SliderSeuil"};
inline constexpr Control<QWidget> ChartHierarchie{"ChartHierarchie"};
}  // namespace Hierarchy

/** The loading window. */
namespace Loader {
inline constexpr Control<QLineEdit> Edit1{"Edit1"};  // the file's folder
inline constexpr Control<QLineEdit> Edit2{"Edit2"};  // the file's name
inline constexpr Control<QLineEdit> Edit3{"Edit3"};  // the column count, or "Pbm"
inline constexpr Control<QLineEdit> Edit4{"Edit4"};  // the other separator
inline constexpr Control<QLineEdit> Edit5{"Edit5"};  // the row count
inline constexpr Control<QPushButton> Button1{"Button1"};  // "Charge !"
inline constexpr Control<QPushButton> Button2{"Button2"};  // "Parcourir"
inline constexpr Control<QPushButton> Button3{"Button3"};  // "OK ?"
inline constexpr Control<QGroupBox> RadioGroup1{"RadioGroup1"};  // the separator
inline constexpr Control<QGroupBox> RadioGroup2{"RadioGroup2"};  // the header line
inline constexpr Control<QTableView> Data{"Data"};
inline constexpr Control<QGroupBox> RadioGroupCRS{"RadioGroupCRS"};  // the system of X and Y
inline constexpr Control<QLineEdit> EditCRS{"EditCRS"};              // a typed code
inline constexpr Control<QLineEdit> EditProjection{"EditProjection"};  // the system to compute in

// The items of the radio groups, in their order.
inline constexpr int OtherSeparatorItem = 1;  // "Autre séparateur "
inline constexpr int NoHeaderItem = 0;        // "Non"
inline constexpr int LonLatItem = 1;          // "longitude / latitude (degrés)"
inline constexpr int CodeItem = 2;            // "code :"
}  // namespace Loader

/** The loading window of a GIS layer: the text one's names where it has the same controls. */
namespace LayerLoader {
using Loader::Button1;  // "Charge !"
using Loader::Button2;  // "Parcourir"
using Loader::Button3;  // "OK ?"
using Loader::Data;
using Loader::Edit1;
using Loader::Edit2;
using Loader::Edit3;
using Loader::Edit5;
using Loader::EditProjection;
inline constexpr Control<QComboBox> SelectCouche{"SelectCouche"};  // the layer, for a file of several
inline constexpr Control<QLabel> LabelNotes{"LabelNotes"};         // what the reading did
}  // namespace LayerLoader

/** A map window. */
namespace Map {
inline constexpr Control<QLabel> Image{"Image"};
inline constexpr Control<QAction> EnregistrerImage{"EnregistrerImage"};
inline constexpr Control<QAction> CopierImage{"CopierImage"};
}  // namespace Map
