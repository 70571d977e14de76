import java.io.File;

import vizodozu.camera.LibraryFolder;

/**
 * Checks an installation: opens the camera through VizodozuCameraNative.dll
 * and prints what it is.
 * Usage: java -jar VizodozuCamera.jar [folder holding VizodozuCameraNative.dll]
 * Exits with 0 when InitCamera succeeds, 1 when it answers a failure, 2 when
 * the folder's library does not fit this JVM (it is then not loaded). A
 * vendor library that is missing or does not fit is named on standard error
 * first, and the library's own answer to it follows.
 */
public class DescribeCamera {
    private static final String[] FIELDS = {
        "result code", "maximum width", "maximum height", "double image support", "ADC count",
        "conversion factors", "maximum horizontal binning", "maximum vertical binning",
        "ROI horizontal step", "ROI vertical step", "minimum cooling setpoint",
        "maximum cooling setpoint", "default cooling setpoint", "camera type", "serial number",
        "colour sensor", "bit depth",
    };

    public static void main(String[] args) {
        String folder = new File(args.length > 0 ? args[0] : ".").getAbsolutePath();
        try {
            LibraryFolder.checkLibrary(folder);
        } catch (UnsatisfiedLinkError e) {
            System.err.println(e.getMessage());
            System.exit(2);
        }
        try {
            LibraryFolder.check(folder);
        } catch (UnsatisfiedLinkError e) {
            System.err.println(e.getMessage());
        }
        VedivuduZuduro_.loadFrom(folder);
        VedivuduZuduro_ camera = new VedivuduZuduro_();
        int[] description = camera.InitCamera();
        for (int i = 0; i < FIELDS.length; i++) {
            String value = i == 13 ? String.format("0x%X", description[i])
                         : i == 14 ? Integer.toUnsignedString(description[i])
                         : Integer.toString(description[i]);
            System.out.printf("%-28s %s%n", FIELDS[i], value);
        }
        System.exit(description[0] == 0 ? 0 : 1);
    }
}
