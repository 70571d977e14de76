import ij.IJ;
import ij.ImagePlus;
import ij.Prefs;
import ij.gui.GenericDialog;
import ij.gui.Roi;
import ij.plugin.PlugIn;

import java.awt.Rectangle;

import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.RecorderStatus;

/**
 * The camera commands of the Plugins > Camera menu (see plugins.config): each
 * menu entry runs this plugin with its own argument. The work is done by
 * {@link IjCameraSession}; this class asks for parameters (dialogs, or macro
 * options when recorded or run from a macro) and reports failures.
 */
public class Vizodozu_Camera implements PlugIn {
    static final String TITLE = "Camera";
    static final String DISPLAY_MODE_KEY = "vizodozu.camera.display";
    private static final String[] ROI_CHOICES = {"Full sensor", "Selection on the live image", "Unchanged"};

    @Override
    public void run(String arg) {
        try {
            switch (arg == null ? "" : arg) {
                case "live": live(); break;
                case "stop": stop(); break;
                case "snap": snap(); break;
                case "range": displayRange(); break;
                case "balance": whiteBalance(); break;
                case "settings": settings(); break;
                case "recorder": recorder(); break;
                case "folder": folder(); break;
                case "close": close(); break;
                default: IJ.error(TITLE, "Unknown camera command \"" + arg + "\"");
            }
        } catch (CameraException e) {
            IJ.error(TITLE, e.getMessage());
        } catch (IllegalStateException | IllegalArgumentException e) {
            IJ.error(TITLE, e.getMessage());
        } catch (UnsatisfiedLinkError e) {
            IJ.error(TITLE, "The camera library could not be loaded from\n" + IjCameraFolder.resolve() + ":\n"
                            + e.getMessage() + "\nChoose its folder with Plugins > Camera > Camera Folder...");
        }
    }

    /** The open session, opening the camera first; null when the user cancels choosing the folder. */
    private static IjCameraSession session() {
        IjCameraSession session = IjCameraSession.current();
        if (session != null && !session.releaseFailed()) return session;
        String folder = IjCameraFolder.resolve();
        if (!IjCameraFolder.holdsLibrary(folder)) {
            if (!askFolder("No " + IjCameraFolder.LIBRARY_FILE + " in " + folder + ".")) return null;
            folder = IjCameraFolder.resolve();
        }
        session = IjCameraSession.open(folder);
        session.setDisplayMode(IjCameraSession.DisplayMode.ofLabel(Prefs.get(DISPLAY_MODE_KEY, "")));
        IJ.showStatus("Camera: " + session.description());
        return session;
    }

    private static void live() {
        IjCameraSession session = session();
        if (session != null) session.startLive();
    }

    private static void stop() {
        IjCameraSession session = IjCameraSession.current();
        if (session != null) session.stopLive();
    }

    private static void snap() {
        IjCameraSession session = session();
        if (session != null) session.snap().show();
    }

    private static void displayRange() {
        IjCameraSession session = session();
        if (session == null) return;
        int[] limits = session.autoDisplayRange();
        IJ.showStatus("Camera display range: " + limits[0] + " - " + limits[1] + " counts");
    }

    private static void whiteBalance() {
        IjCameraSession session = session();
        if (session == null) return;
        int[] gains = session.whiteBalance();
        IJ.showStatus("Camera white balance: red " + gains[0] + ", green " + gains[1] + ", blue " + gains[2]);
    }

    private static void settings() {
        IjCameraSession session = session();
        if (session == null) return;
        CameraDescription camera = session.description();
        CameraSettings applied = session.settings();
        ImagePlus live = session.liveImage();
        Roi selection = live == null ? null : live.getRoi();
        boolean hasRectangle = selection != null && selection.getType() == Roi.RECTANGLE;

        GenericDialog dialog = new GenericDialog("Camera Settings");
        dialog.addMessage(camera.toString());
        dialog.addNumericField("Exposure", applied.exposure, 0);
        dialog.addChoice("Timebase", names(CameraSettings.Timebase.values()),
                         applied.exposureTimebase.name().toLowerCase());
        dialog.addChoice("ROI", ROI_CHOICES, ROI_CHOICES[hasRectangle ? 1 : 2]);
        dialog.addChoice("Horizontal binning", upTo(camera.maxBinningHorizontal),
                         Integer.toString(applied.binningHorizontal));
        dialog.addChoice("Vertical binning", upTo(camera.maxBinningVertical), Integer.toString(applied.binningVertical));
        dialog.addChoice("Trigger", names(CameraSettings.TriggerMode.values()),
                         applied.triggerMode.name().toLowerCase().replace('_', ' '));
        dialog.addChoice("Live display", IjCameraSession.DisplayMode.labels(), session.displayMode().label);
        dialog.showDialog();
        if (dialog.wasCanceled()) return;

        CameraSettings request = session.settings();
        request.exposure = (int) dialog.getNextNumber();
        request.exposureTimebase = CameraSettings.Timebase.values()[dialog.getNextChoiceIndex()];
        int roi = dialog.getNextChoiceIndex();
        request.binningHorizontal = Integer.parseInt(dialog.getNextChoice());
        request.binningVertical = Integer.parseInt(dialog.getNextChoice());
        request.triggerMode = CameraSettings.TriggerMode.values()[dialog.getNextChoiceIndex()];
        IjCameraSession.DisplayMode mode = IjCameraSession.DisplayMode.values()[dialog.getNextChoiceIndex()];
        if (roi == 0 || (roi == 2 && binningChanged(request, applied))) {
            request.useFullSensor(camera);
        } else if (roi == 1) {
            // Live image gone or not selected: the selection is another image's, or none.
            live = session.liveImage();
            selection = live == null ? null : live.getRoi();
            if (selection == null || !selection.isArea())
                throw new IllegalArgumentException("make a rectangular selection on the live image first");
            if (live.getWidth() != applied.imageWidth() || live.getHeight() != applied.imageHeight(camera))
                throw new IllegalArgumentException("the live image shows an earlier ROI: start the live view again");
            Rectangle bounds = selection.getBounds();
            IjCameraSession.roiFromSelection(request, applied, bounds, camera);
        }
        session.setDisplayMode(mode);
        Prefs.set(DISPLAY_MODE_KEY, mode.name());
        try {
            session.apply(request);
        } catch (CameraException e) {
            // Usually a value out of the camera's range; the code says which failure it was.
            IJ.error(TITLE, e.getMessage() + "\nThese settings were not applied (check the exposure, ROI, binning"
                            + " and trigger against the camera's ranges). "
                            + (session.isLive() ? "The live view goes on with the settings before."
                                                : "The settings before stay."));
            return;
        }
        IJ.showStatus("Camera ROI x " + request.roiX1 + "-" + request.roiX2 + ", y " + request.roiY1 + "-"
                      + request.roiY2);
    }

    // The ROI counts binned pixels: kept unchanged under another binning it would cover another area.
    private static boolean binningChanged(CameraSettings request, CameraSettings applied) {
        return request.binningHorizontal != applied.binningHorizontal
               || request.binningVertical != applied.binningVertical;
    }

    private static void recorder() {
        IjCameraSession session = session();
        if (session == null) return;
        RecorderStatus status = session.recorderStatus();
        int segment = session.settings().recorderSegment;
        GenericDialog dialog = new GenericDialog("Read Recorder Memory");
        for (int n = 1; n <= RecorderStatus.SEGMENTS; n++)
            dialog.addMessage("Segment " + n + ": " + status.imageCount(n) + " images of " + status.imageWidth(n)
                              + " x " + status.imageHeight(n));
        long stored = status.imageCount(segment);
        dialog.addNumericField("Segment", segment, 0);
        dialog.addNumericField("First image", 1, 0);
        dialog.addNumericField("Images", Math.max(1, Math.min(stored, 100)), 0);
        dialog.showDialog();
        if (dialog.wasCanceled()) return;
        int chosen = (int) dialog.getNextNumber();
        int first = (int) dialog.getNextNumber();
        int count = (int) dialog.getNextNumber();
        session.readRecorder(chosen, first, count).show();
    }

    private static void close() {
        try {
            IjCameraSession.closeCurrent();
        } catch (CameraException e) {
            IJ.error(TITLE, e.getMessage() + "\nClose Camera did not finish: Close Camera again, or the next"
                            + " camera command, releases the camera again.");
        }
    }

    private static void folder() {
        askFolder(null);
    }

    /** Asks for the library folder and remembers it; false when cancelled. */
    private static boolean askFolder(String problem) {
        GenericDialog dialog = new GenericDialog("Camera Folder");
        if (problem != null) dialog.addMessage(problem);
        dialog.addMessage("The folder that holds " + IjCameraFolder.LIBRARY_FILE + ", Ymra_cam.dll and kavricnv.dll:");
        dialog.addStringField("Folder", IjCameraFolder.resolve(), 50);
        IjCameraSession open = IjCameraSession.current();
        if (open != null)
            dialog.addMessage("The camera is open from " + open.folder() + ";\nanother folder takes effect after"
                              + " ImageJ restarts (the library is loaded once per ImageJ).");
        dialog.showDialog();
        if (dialog.wasCanceled()) return false;
        String folder = dialog.getNextString().trim();
        IjCameraFolder.remember(folder);
        if (!IjCameraFolder.holdsLibrary(folder))
            throw new IllegalArgumentException("No " + IjCameraFolder.LIBRARY_FILE + " in " + folder);
        return true;
    }

    private static String[] names(Enum<?>[] values) {
        String[] names = new String[values.length];
        for (int i = 0; i < values.length; i++) names[i] = values[i].name().toLowerCase().replace('_', ' ');
        return names;
    }

    private static String[] upTo(int maximum) {
        String[] values = new String[Math.max(1, maximum)];
        for (int i = 0; i < values.length; i++) values[i] = Integer.toString(i + 1);
        return values;
    }
}
