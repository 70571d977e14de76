package vizodozu.camera;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

import vizodozu.camera.LibraryFolder.Machine;
import vizodozu.camera.LibraryFolder.Machine.OperatingSystem;
import vizodozu.camera.LibraryFolder.Machine.Processor;

/**
 * The check of a library folder before the library is loaded: what a file's
 * header says, what a JVM needs, and the message when they differ. Headers
 * are made here byte by byte; the built libraries are read where they exist.
 * This JVM never loads the library, so Camera.open can be refused here.
 */
class LibraryFolderTest {
    private static final Machine WINDOWS_X86 = new Machine(OperatingSystem.WINDOWS, Processor.X86);
    private static final Machine WINDOWS_X64 = new Machine(OperatingSystem.WINDOWS, Processor.X64);
    private static final Machine LINUX_X64 = new Machine(OperatingSystem.LINUX, Processor.X64);

    /** The start of a PE file: a DOS header whose last field points at "PE\0\0" and the machine. */
    static byte[] pe(int machine) {
        ByteBuffer b = ByteBuffer.allocate(0x80 + 6).order(ByteOrder.LITTLE_ENDIAN);
        b.put(0, (byte) 'M').put(1, (byte) 'Z').putInt(0x3C, 0x80);
        b.put(0x80, (byte) 'P').put(0x81, (byte) 'E').putShort(0x84, (short) machine);
        return b.array();
    }

    /** The start of an ELF file of a class (1: 32-bit, 2: 64-bit) and machine. */
    static byte[] elf(int elfClass, int machine) {
        ByteBuffer b = ByteBuffer.allocate(64).order(ByteOrder.LITTLE_ENDIAN);
        b.put(0, (byte) 0x7F).put(1, (byte) 'E').put(2, (byte) 'L').put(3, (byte) 'F');
        b.put(4, (byte) elfClass).put(5, (byte) 1).putShort(16, (short) 3).putShort(18, (short) machine);
        return b.array();
    }

    private static Path scratch(String name) throws IOException {
        return Files.createTempDirectory(Path.of(System.getProperty("vz.scratch")), name);
    }

    private static Path file(Path folder, String name, byte[] content) throws IOException {
        return Files.write(folder.resolve(name), content);
    }

    static Stream<Arguments> headers() {
        byte[] peBeyondTheEnd = pe(0x8664);
        peBeyondTheEnd[0x3C] = (byte) 0xF0;
        return Stream.of(
            Arguments.of("PE x86", pe(0x14C), WINDOWS_X86),
            Arguments.of("PE x86-64", pe(0x8664), WINDOWS_X64),
            Arguments.of("PE arm64", pe(0xAA64), new Machine(OperatingSystem.WINDOWS, Processor.ARM64)),
            Arguments.of("ELF 64-bit x86-64", elf(2, 62), LINUX_X64),
            Arguments.of("ELF 32-bit i386", elf(1, 3), new Machine(OperatingSystem.LINUX, Processor.X86)),
            Arguments.of("ELF 64-bit aarch64", elf(2, 183), new Machine(OperatingSystem.LINUX, Processor.ARM64)),
            Arguments.of("ELF 32-bit with the x86-64 machine", elf(1, 62), null),
            Arguments.of("PE header beyond the end", peBeyondTheEnd, null),
            Arguments.of("text", "not a library, but long enough to hold a header of either kind"
                                     .getBytes(StandardCharsets.US_ASCII), null),
            Arguments.of("empty", new byte[0], null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("headers")
    void readsTheMachineFromTheHeader(String name, byte[] header, Machine expected) throws IOException {
        Machine found = Machine.ofFile(file(scratch("Header-"), "x.dll", header).toFile());
        if (expected == null) {
            // Known system, unknown processor, or no library at all: fits no JVM.
            assertTrue(found == null || found.processor == null, name + ": " + (found == null ? null : found.describe()));
        } else {
            assertEquals(expected, found, name);
        }
    }

    @Test
    void anUnknownPeMachineIsWindowsOfNoKnownProcessor() throws IOException {
        Machine found = Machine.ofFile(file(scratch("Header-"), "x.dll", pe(0x1C4)).toFile());
        assertEquals(OperatingSystem.WINDOWS, found.system);
        assertNull(found.processor);
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "Windows 10   | amd64   | WINDOWS | X64",
        "Windows 10   | x86     | WINDOWS | X86",
        "Windows 11   | aarch64 | WINDOWS | ARM64",
        "Linux        | amd64   | LINUX   | X64",
        "Linux        | i386    | LINUX   | X86",
        "Mac OS X     | aarch64 | OTHER   | ARM64",
    })
    void knowsTheJvmsMachineFromItsProperties(String osName, String osArch, OperatingSystem system,
                                              Processor processor) {
        assertEquals(new Machine(system, processor), Machine.ofJvm(osName, osArch));
    }

    /** A folder with the three files, each of the machine given (null: the file is left out). */
    private static Path folder(byte[] library, byte[] sdk, byte[] converter) throws IOException {
        Path folder = scratch("Folder-");
        if (library != null) file(folder, LibraryFolder.LIBRARY, library);
        if (sdk != null) file(folder, LibraryFolder.CAMERA_SDK, sdk);
        if (converter != null) file(folder, LibraryFolder.CONVERTER, converter);
        return folder;
    }

    private static String refusal(Path folder, Machine jvm) {
        return assertThrows(UnsatisfiedLinkError.class, () -> LibraryFolder.check(folder.toString(), jvm, true))
            .getMessage();
    }

    @Test
    void namesTheFolderWhatItHoldsAndWhatTheJvmNeeds() throws IOException {
        byte[] x86 = pe(0x14C), x64 = pe(0x8664), linux = elf(2, 62);
        Path f = folder(x86, x86, x86);
        assertEquals("this JVM is 64-bit; " + f + " holds the 32-bit library; use the x64 package",
                     refusal(f, WINDOWS_X64));
        f = folder(x64, x64, x64);
        assertEquals("this JVM is 32-bit; " + f + " holds the 64-bit library; use the x86 package",
                     refusal(f, WINDOWS_X86));
        f = folder(x64, x64, x64);
        assertEquals("this JVM is 64-bit Linux; " + f + " holds the 64-bit Windows library; use the Linux package",
                     refusal(f, LINUX_X64));
        f = folder(linux, linux, linux);
        assertEquals("this JVM is 64-bit Windows; " + f + " holds the 64-bit Linux library; use the x64 package",
                     refusal(f, WINDOWS_X64));
        f = folder(null, x64, x64);
        assertEquals(f + " holds no VizodozuCameraNative.dll; use the x64 package", refusal(f, WINDOWS_X64));
        // Files for a processor no package is built for, and a JVM on one.
        f = folder(elf(1, 62), elf(1, 62), elf(1, 62));
        assertEquals("this JVM is 64-bit; " + f + " holds the library for an unknown processor; use the Linux"
                     + " package", refusal(f, LINUX_X64));
        f = folder(pe(0x1C4), x64, x64);
        assertEquals("this JVM is 64-bit Linux; " + f + " holds the Windows library for an unknown processor; use"
                     + " the Linux package", refusal(f, LINUX_X64));
        f = folder(linux, linux, linux);
        assertEquals("this JVM runs on a processor no package of this library is built for; " + f + " holds the"
                     + " 64-bit Linux library; no package of this library runs on this JVM's system and processor",
                     refusal(f, new Machine(OperatingSystem.WINDOWS, null)));
    }

    @Test
    void namesAMissingOrMismatchedVendorLibrary() throws IOException {
        byte[] x86 = pe(0x14C), x64 = pe(0x8664);
        Path f = folder(x64, null, x64);
        assertEquals(f + " holds VizodozuCameraNative.dll but no Ymra_cam.dll (the camera SDK); put the 64-bit"
                     + " Windows Ymra_cam.dll beside it: the camera maker's, or the simulator's from the package's"
                     + " simulator folder", refusal(f, WINDOWS_X64));
        f = folder(x64, x64, x86);
        assertEquals("this JVM is 64-bit; " + f + " holds the 32-bit kavricnv.dll (the converter); the library"
                     + " needs the 64-bit Windows one", refusal(f, WINDOWS_X64));
        f = folder(x64, "MZ but nothing more".getBytes(StandardCharsets.US_ASCII), x64);
        assertTrue(refusal(f, WINDOWS_X64).endsWith("Ymra_cam.dll (the camera SDK) is not a Windows or Linux library"));
        // Only the library itself, for DescribeCamera, which leaves the vendor libraries to the library.
        Path libraryOnly = folder(x64, null, null);
        assertDoesNotThrow(() -> LibraryFolder.check(libraryOnly.toString(), WINDOWS_X64, false));
        Path matching = folder(x64, x64, x64);
        assertDoesNotThrow(() -> LibraryFolder.check(matching.toString(), WINDOWS_X64, true));
    }

    @Test
    void theBuiltLibrariesAreOfTheirMachines() {
        Path stage = Path.of(System.getProperty("vz.stage"));
        assertDoesNotThrow(() -> LibraryFolder.check(stage.toString()));
        String[][] windows = {{"vz.windows.stage.x86", "X86"}, {"vz.windows.stage.x64", "X64"}};
        int read = 0;
        for (String[] build : windows) {
            String folder = System.getProperty(build[0], "");
            if (folder.isEmpty() || !Files.isDirectory(Path.of(folder))) continue;
            for (String name : new String[] {LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER})
                assertEquals(new Machine(OperatingSystem.WINDOWS, Processor.valueOf(build[1])),
                             Machine.ofFile(Path.of(folder, name).toFile()), folder + "/" + name);
            read++;
        }
        assumeTrue(read == windows.length, "the Windows builds are not all there: only the Linux stage was read");
    }

    @Test
    void openRefusesAWindowsLibraryBeforeLoadingIt() throws IOException {
        String windowsStage = System.getProperty("vz.windows.stage.x86", "");
        Path folder = scratch("WindowsFolder-");
        if (!windowsStage.isEmpty() && Files.isDirectory(Path.of(windowsStage))) {
            for (String name : new String[] {LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER})
                Files.copy(Path.of(windowsStage, name), folder.resolve(name), StandardCopyOption.REPLACE_EXISTING);
        } else {
            for (String name : new String[] {LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER})
                file(folder, name, pe(0x14C));
        }
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> Camera.open(folder.toString()));
        assertEquals("this JVM is 64-bit Linux; " + folder.toRealPath() + " holds the 32-bit Windows library;"
                     + " use the Linux package", e.getMessage());
        // Nothing was loaded: a copy of the stage folder opens afterwards.
        Path stage = scratch("Stage-");
        try (Stream<Path> files = Files.list(Path.of(System.getProperty("vz.stage")))) {
            for (Path file : (Iterable<Path>) files::iterator)
                Files.copy(file, stage.resolve(file.getFileName()), StandardCopyOption.REPLACE_EXISTING);
        }
        try (Camera camera = Camera.open(stage.toString())) {
            assertEquals(2048, camera.describe().maxWidth);
        }
    }
}
