import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import ij.IJ;
import ij.ImageJ;
import ij.ImagePlus;
import ij.Menus;
import ij.gui.ImageCanvas;
import ij.gui.Roi;

import java.awt.Dialog;
import java.awt.EventQueue;
import java.awt.GraphicsEnvironment;
import java.awt.Label;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Window;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.BooleanSupplier;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.Test;

import vizodozu.camera.CameraSettings;
import vizodozu.camera.SimulatorFolder;

/**
 * ImageJ with its window on an X display (with-xvfb.sh starts a private
 * Xvfb), the plugin installed from its jar in a plugins folder of its own,
 * the commands run through ImageJ's menu table with macro options, against
 * the simulated colour camera. The live window is judged by a screenshot.
 */
class ImageJLiveWindowTest {
    private static final List<String> COMMANDS = List.of("Live View", "Stop Live View", "Snap 16-bit",
        "Auto Display Range", "White Balance", "Camera Settings...", "Read Recorder Memory...", "Camera Folder...",
        "Close Camera");

    private final ExecutorService commands = Executors.newSingleThreadExecutor();

    @Test
    void theLiveWindowShowsAdvancingFramesAndClosingItStopsTheCamera() throws Exception {
        assertFalse(GraphicsEnvironment.isHeadless(), "needs a display");
        Path root = Files.createTempDirectory(Path.of(System.getProperty("vz.scratch")), "ImageJLiveWindow-");
        Path plugins = Files.createDirectories(root.resolve("ImageJ/plugins"));
        Path jar = Path.of(System.getProperty("vz.imagej.jar"));
        Files.copy(jar, plugins.resolve(jar.getFileName()));
        SimulatorFolder simulator = SimulatorFolder.copy(Path.of(System.getProperty("vz.stage")), root.resolve("camera"));
        simulator.selectModel("color12-p1");
        Path camera = simulator.path();
        // ImageJ's preferences and plugins of this test only.
        System.setProperty("user.home", root.resolve("home").toString());
        System.setProperty("plugins.dir", root.resolve("ImageJ").toString());

        new ImageJ(ImageJ.EMBEDDED);
        for (String command : COMMANDS)
            assertEquals("Vizodozu_Camera", String.valueOf(Menus.getCommands().get(command)).replaceAll("\\(.*", ""),
                         "menu command " + command);

        run("Camera Folder...", "folder=[" + camera + "]");
        run("Camera Settings...", "exposure=10 timebase=milliseconds roi=[Full sensor] horizontal=1 vertical=1 "
                                  + "trigger=[free run] live=[By sensor]");
        run("Live View", "");
        IjCameraSession session = IjCameraSession.current();
        assertNotNull(session, "the camera is open");
        ImagePlus live = session.liveImage();
        assertNotNull(live, "a live image");
        assertEquals(ImagePlus.COLOR_RGB, live.getType(), "colour on the colour sensor");
        await(() -> live.getWindow() != null && live.getWindow().isShowing() && session.liveFrames() >= 3,
              "the live window with 3 frames");
        Thread.sleep(2500);  // a few seconds of frames

        Robot robot = new Robot();
        Rectangle area = canvasOnScreen(live);
        long framesBefore = session.liveFrames();
        BufferedImage first = robot.createScreenCapture(area);
        Thread.sleep(1000);
        BufferedImage second = robot.createScreenCapture(area);
        long framesAfter = session.liveFrames();
        File shot = root.resolve("live-window.png").toFile();
        ImageIO.write(first, "png", shot);
        System.out.println("Screenshot of the live image area " + area + " after " + framesBefore + " frames: " + shot);

        assertTrue(framesAfter > framesBefore, "frames advanced: " + framesBefore + " -> " + framesAfter);
        Set<Integer> colours = new HashSet<>();
        int changed = 0;
        for (int y = 0; y < first.getHeight(); y++)
            for (int x = 0; x < first.getWidth(); x++) {
                int rgb = first.getRGB(x, y) & 0xFFFFFF;
                colours.add(rgb);
                if (rgb != (second.getRGB(x, y) & 0xFFFFFF)) changed++;
            }
        assertTrue(colours.size() > 1000, "the image area shows " + colours.size() + " colours");
        assertTrue(changed > first.getWidth() * first.getHeight() / 100,
                   changed + " pixels changed on screen in a second");

        // Stop keeps the window; Live View goes on in it.
        run("Stop Live View", "");
        assertFalse(session.isLive(), "stopped");
        assertTrue(live.getWindow() != null && live.getWindow().isShowing(), "the stopped live window stays");
        run("Live View", "");
        assertEquals(live, session.liveImage(), "the same window again");
        long resumed = session.liveFrames();
        await(() -> session.liveFrames() >= resumed + 2, "frames after the restart");

        // White balance on the neutral patch (bottom left of the chart) while live: red down, blue up.
        live.setRoi(new Roi(306, 645, 84, 62));
        run("White Balance", "");
        CameraSettings balanced = session.settings();
        assertTrue(balanced.balanceRed < 90 && balanced.balanceGreen == 100 && balanced.balanceBlue > 110,
                   "gains " + balanced.balanceRed + " " + balanced.balanceGreen + " " + balanced.balanceBlue);

        // A selection becomes the ROI through the settings dialog; the view goes on in the new size.
        live.setRoi(new Roi(100, 100, 400, 300));
        run("Camera Settings...", "exposure=10 timebase=milliseconds roi=[Selection on the live image] horizontal=1 "
                                  + "vertical=1 trigger=[free run] live=[By sensor]");
        ImagePlus cropped = session.liveImage();
        assertEquals(416, cropped.getWidth(), "x 101-500 on steps of 16: 97-512");
        assertEquals(300, cropped.getHeight(), "y 101-400 on steps of 2");
        long restarted = session.liveFrames();
        await(() -> session.liveFrames() >= restarted + 3, "frames in the new size");

        // Closing the window stops the view and the camera.
        EventQueue.invokeAndWait(() -> cropped.getWindow().close());
        await(() -> !session.isLive(), "the live view stops with its window");
        long stopped = session.liveFrames();
        Thread.sleep(500);
        assertEquals(stopped, session.liveFrames(), "no frames after the window closed");
        assertNull(session.liveImage(), "the live image is gone");

        run("Snap 16-bit", "");
        ImagePlus snap = IJ.getImage();
        assertEquals(ImagePlus.GRAY16, snap.getType());
        assertEquals(416, snap.getWidth());
        run("Close Camera", "");
        assertNull(IjCameraSession.current(), "camera closed");
    }

    /** Runs a menu command; a command that hangs (e.g. on an error dialog) fails with the dialog's text. */
    private void run(String command, String options) throws Exception {
        Future<?> done = commands.submit(() -> IJ.run(command, options));
        try {
            done.get(60, TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            fail(command + " did not finish; open dialogs: " + dialogText());
        }
        String dialogs = dialogText();
        if (!dialogs.isEmpty()) fail(command + " left a dialog: " + dialogs);
    }

    private static String dialogText() {
        StringBuilder text = new StringBuilder();
        for (Window window : Window.getWindows()) {
            if (!(window instanceof Dialog) || !window.isShowing()) continue;
            text.append('[').append(((Dialog) window).getTitle()).append(": ");
            collectLabels(window, text);
            text.append("] ");
        }
        return text.toString().trim();
    }

    private static void collectLabels(java.awt.Container container, StringBuilder text) {
        for (java.awt.Component component : container.getComponents()) {
            if (component instanceof Label) text.append(((Label) component).getText()).append(' ');
            else if (component instanceof java.awt.TextArea) text.append(((java.awt.TextArea) component).getText());
            else if (component instanceof java.awt.Container) collectLabels((java.awt.Container) component, text);
        }
    }

    private static Rectangle canvasOnScreen(ImagePlus image) throws Exception {
        Rectangle[] area = new Rectangle[1];
        EventQueue.invokeAndWait(() -> {
            ImageCanvas canvas = image.getCanvas();
            Point origin = canvas.getLocationOnScreen();
            area[0] = new Rectangle(origin.x, origin.y, canvas.getWidth(), canvas.getHeight());
        });
        return area[0];
    }

    private static void await(BooleanSupplier condition, String what) throws InterruptedException {
        long deadline = System.nanoTime() + 30_000_000_000L;
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() > deadline) fail("not within 30 s: " + what);
            Thread.sleep(50);
        }
    }
}
