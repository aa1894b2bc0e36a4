#pragma once

#include "carto/MapDrawing.h"
#include "model/Study.h"

#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMoveEvent;
class QPushButton;
class HierarchyDock;
class Tmap;

/**
 * The main window: the MDI area for the loading and map windows, and on its
 * left the fixed panel whose controls bear their rule names as object names.
 */
class TMain : public QMainWindow {
    Q_OBJECT
public:
    /** Builds the window from its definition, then runs FormCreate. */
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    /** Sets the study's defaults and shows them in the panel's edits. */
    void FormCreate();

    /** Reads the chosen code column into Codes; in every case checks "Code des unités". */
    void SelectcodeChange();
    /** Reads the chosen X column into XCoord and its extent; refits the frame once Y is chosen too. */
    void SelectXChange();
    /** Reads the chosen Y column into YCoord and its extent; refits the frame once X is chosen too. */
    void SelectYChange();
    /** Clears the model, then reads the chosen P column into Mass with Pmax 30 pixels across. */
    void SelectPChange();
    /** Applies the extent and the largest symbol typed in the frame edits, refusing what is out of range. */
    void ModifCartoClick();
    /** Stores the largest symbol's diameter, held at 50 at most. */
    void EditPmaxsChange();
    /** Stores the raster cell side, held within 2..16, and shows it normalised. */
    void EditPixChange();
    /** Marks the model as out of date. */
    void EditReillyChange();
    /** Marks the model as out of date. */
    void EditReilly2Change();
    /** Applies friction and minimum attraction, rereads the masses and computes the hierarchy. */
    void ModifModeleClick();
    /** The model button's step for the interaction function: the picker's choice, and span and beta when above 0. */
    void ApplyInteraction();
    /** Chooses the masses as the symbol sizes, unchecking the levels. */
    void Cart_CentresClick();
    /** Chooses the levels as the symbol sizes; refused before the model is computed. */
    void Cart_nivClick();
    /** Refuses the links before the model is computed. */
    void Cart_LiensClick();
    /** Keeps Reilly's and Huff's areas and the potential exclusive. */
    void Cart_aires1Click();
    /** Keeps Reilly's and Huff's areas and the potential exclusive. */
    void Cart_aires2Click();
    /** Keeps the potential and the areas exclusive. */
    void Cart_potentielClick();
    /** The map command's step for the potential's classes: their number, method and breaks when valid. */
    void ApplyPotentialClasses();
    /** Draws new unit colours once a mass column has been read. */
    void RandomcolorClick();
    /** Opens a new loading window. */
    void ChargerClick();
    /** Draws the study in a new map window. */
    void TracerClick();
    /** "Fond de carte...": chooses the base map's layer, which enables "Fond de carte". */
    void FondDeCarteClick();
    /** "Exporter les unités...": writes the study's units to a text file the user chooses. */
    void ExporterClick();
    /** "Enregistrer l'image...": saves the active map window's map as PNG, SVG or PDF. */
    void EnregistrerClick();
    /** "Ouvrir une couche...": opens a new loading window for a GIS layer. */
    void OuvrirCoucheClick();
    /** "Exporter en couches SIG...": writes the study and the active map's areas as GIS layers. */
    void ExporterSIGClick();
    /** "Exporter le raster (GeoTIFF)...": writes the active map's influence raster as GeoTIFF. */
    void ExporterRasterClick();

    /** The layers the panel's boxes choose now. */
    MapLayers ChosenLayers() const;

private:
    void CreatePanel();
    void FitPanelToControls();
    void CreateMenu();
    void ConnectRules();
    void PlaceOnScreen();
    /** Before the dock first shows beside the MDI area: the window grows by its width, as far as the screen allows. */
    void MakeRoomForDock();
    void moveEvent(QMoveEvent* event) override;

    /** Puts the child in a frame of the MDI area and shows it, with its style sheet if one is given. */
    QMdiSubWindow* AddChildWindow(QWidget* child, const QString& styleSheet = {});
    void OnChildActivated(QMdiSubWindow* window);
    /** The active map window once the map command has drawn its picture, else nullptr. */
    Tmap* ShownMap() const;
    void UpdateMapActions();

    void Run(const std::function<void()>& rule);
    void RethrowNestedError();
    void ShowText(QLineEdit* edit, const std::string& text);

    /** What the X and Y pickers' rules work on. */
    struct CoordinateControls {
        QComboBox* picker;
        UnitArray<double>& coords;
        double& minimum;
        double& maximum;
        bool& chosen;
        bool otherChosen;
        QLineEdit* editMin;
        QLineEdit* editMax;
    };
    void ReadCoordinate(const CoordinateControls& axis);
    /** Once X and Y are both chosen in a known system: both projected, their extent shown and fitted. */
    void ProjectCoordinates();
    /** LabelCRS, below the described controls, says which coordinate system is in force. */
    void ShowCrsInForce();
    void ShowMassScale();

    QMdiArea* mdiArea = nullptr;
    QFrame* Panel1 = nullptr;
    QComboBox* Selectcode = nullptr;
    QComboBox* SelectX = nullptr;
    QComboBox* SelectY = nullptr;
    QComboBox* SelectP = nullptr;
    QLineEdit* EditXmin = nullptr;
    QLineEdit* EditYmin = nullptr;
    QLineEdit* EditXmax = nullptr;
    QLineEdit* EditYmax = nullptr;
    QLineEdit* EditPmax = nullptr;
    QLineEdit* EditPmaxs = nullptr;
    QLineEdit* EditReilly = nullptr;
    QLineEdit* EditReilly2 = nullptr;
    QLineEdit* EditPix = nullptr;
    QComboBox* SelectInteraction = nullptr;
    QLineEdit* EditPortee = nullptr;
    QLineEdit* EditBeta = nullptr;
    QPushButton* ModifCarto = nullptr;
    QPushButton* ModifModele = nullptr;
    QPushButton* Randomcolor = nullptr;
    QCheckBox* Cart_Codes = nullptr;
    QCheckBox* Cart_Centres = nullptr;
    QCheckBox* Cart_Liens = nullptr;
    QCheckBox* Cart_aires1 = nullptr;
    QCheckBox* Cart_aires2 = nullptr;
    QCheckBox* Cart_niv = nullptr;
    QAction* Charger = nullptr;
    QAction* Tracer = nullptr;
    QAction* Exporter = nullptr;
    QAction* Enregistrer = nullptr;
    QAction* OuvrirCouche = nullptr;
    QAction* ExporterSIG = nullptr;
    QAction* ExporterRaster = nullptr;
    QLabel* LabelCRS = nullptr;
    QCheckBox* Cart_fond = nullptr;
    QCheckBox* Cart_potentiel = nullptr;
    QLineEdit* EditClasses = nullptr;
    QComboBox* SelectClasses = nullptr;
    QLineEdit* EditSeuils = nullptr;
    ClassChoice potentialClasses;  // in force
    QAction* FondDeCarte = nullptr;
    QAction* Hierarchie = nullptr;
    HierarchyDock* DockHierarchie = nullptr;
    bool madeRoomForDock = false;

    bool frameFitted = false;  // the window manager's frame is known and fits the work area
    QPointer<QMdiSubWindow> lastActivated;
    std::exception_ptr nestedError;
};
