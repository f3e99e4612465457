"""Every name the module promises is in the module: each class, method, property, class attribute,
enumeration member and function of the class catalogue (data/py_classes.toml), the member tables and
method lists the module is pinned to, and the error variants its exceptions report as their kind."""
import sys
import types
from pathlib import Path

import pytest

import quillmere as q

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    import tomli as tomllib  # type: ignore[no-redef]

DATA = Path(__file__).resolve().parents[3] / "data"
CLASSES = tomllib.loads((DATA / "py_classes.toml").read_text(encoding="utf-8"))
ERRORS = tomllib.loads((DATA / "errors.toml").read_text(encoding="utf-8"))


def entry_ids(entries):
    return [e["name"] for e in entries]


# ---- the class catalogue ------------------------------------------------------------------------

@pytest.mark.parametrize("entry", CLASSES["class"], ids=entry_ids(CLASSES["class"]))
def test_catalogue_class_and_its_members_are_in_the_module(entry):
    name = entry["name"]
    assert name in vars(q), f"class {name} is not in the module"
    cls = getattr(q, name)
    missing = [m["name"] for m in entry.get("method", []) + entry.get("property", []) if not hasattr(cls, m["name"])]
    missing += [a for a in entry.get("attributes", []) if a not in vars(cls)]
    assert not missing, f"{name} lacks {missing}"
    codes = entry.get("enum_codes", range(len(entry.get("enum_members", []))))
    for member, code in zip(entry.get("enum_members", []), codes):
        value = vars(cls).get(member)
        assert isinstance(value, cls), f"{name}.{member}"
        assert int(value) == code and repr(value) == f"{name}.{member}"


@pytest.mark.parametrize("entry", CLASSES["function"], ids=entry_ids(CLASSES["function"]))
def test_catalogue_function_is_in_the_module(entry):
    assert callable(vars(q).get(entry["name"])), entry["name"]


@pytest.mark.parametrize("entry", CLASSES["stub_enum"], ids=entry_ids(CLASSES["stub_enum"]))
def test_integer_and_text_enumerations_have_their_members(entry):
    cls = getattr(q, entry["name"])  # made on first access, so not in vars(q) before
    if "members" in entry:
        assert [m._name_ for m in cls] == entry["members"]  # some members have a method `name`
    else:
        assert [m._value_ for m in cls] == entry["values"]


# ---- member tables --------------------------------------------------------------------------------

# The simple enumerations with their members in code order (codes count from 0), as the module's
# class table and the value-class tables give them.
SIMPLE_ENUMERATIONS = {
    "RotatableBondsOptions": "Default NonStrict Strict StrictLinkages",
    "ValenceModel": "RdkitLike",
    "AromaticityModel": "Rdkit Simple Mdl Mmff94 Custom",
    "ParityPolicy": "NotApplicable RequiredWhenSupported RequiredNow",
    "MmffVariant": "Mmff94 Mmff94s",
    "UffParameterErrorKind": "Preparation ParameterTable Typing",
    "MolecularForceFieldErrorKind": "MissingConformer Parameterization InvalidParameterization InvalidAtomIndex "
                                    "InvalidFixedAtom CoordinateCount CoordinateShape NonFiniteCoordinate "
                                    "InvalidTolerance Preparation Construction Initialization Rings Kernel "
                                    "CoordinateOutOfRange",
    "ReactionRole": "Reactant Product Agent",
    "ReactionValidationSeverity": "Warning Error",
    "ReactionValidationIssueKind": "MissingReactants MissingProducts DuplicateReactantMap UnmappedReactant "
                                   "DuplicateProductMap MissingProductMapReactant UnmappedProduct UnmappedReactantMaps "
                                   "MultipleCharge MultipleHydrogenCount MultipleMass MultipleIsotope",
    "CoordinateDimension": "TwoD ThreeD",
    "SdfCoordinateMode": "Preserve Require2D Require3D",
    "Mol2Type": "Corina",
    "SdfFormat": "V2000 V3000",
    "CoordinateZPolicy": "Ignore RequireZero Error",
    "TautomerEnumerationStatus": "Completed MaxTautomersReached MaxTransformsReached Canceled",
    "PropertyValueKind": "String Int UInt IntVector StringVector Double Bool",
    "SdfPropertyListTarget": "Atom Bond",
    "BioConnectionKind": "Covale Disulf Hydrog MetalC Unknown",
    "BioAsu": "Same Different Any",
    "BioHelixClass": "UnknownHelix RAlpha ROmega RPi RGamma R310 LAlpha LOmega LGamma Helix27 HelixPolyProlineNone",
    "BioSoftwareClassification": "DataCollection DataExtraction DataProcessing DataReduction DataScaling "
                                 "ModelBuilding Phasing Refinement Unspecified",
    "BioAssemblySpecialKind": "NotApplicable CompleteIcosahedral RepresentativeHelical CompletePoint",
    "BioPdbReadStage": "Stream Record Finalization",
    "BioMmcifReadStage": "CifDocument CoordinateBlock CrystalCell Refinement Tls Experimental Reflections Software "
                         "Ncs FractionalTransform Origx AnisotropicU AtomSites EntitySequence Helices Sheets "
                         "Connections CisPeptides ModifiedResidues Assemblies SiftsUnp CcdRestoration "
                         "Materialization StructureValidation",
}
SANITIZE_STAGES = [("None_", 0), ("Cleanup", 1), ("Properties", 2), ("SymmRings", 4), ("Kekulize", 8),
                   ("FindRadicals", 16), ("SetAromaticity", 32), ("SetConjugation", 64), ("SetHybridization", 128),
                   ("CleanupChirality", 256), ("AdjustHs", 512), ("CleanupOrganometallics", 1024),
                   ("CleanupAtropisomers", 2048)]
BOND_ORDER = ("UNSPECIFIED SINGLE DOUBLE TRIPLE QUADRUPLE QUINTUPLE HEXTUPLE ONEANDAHALF TWOANDAHALF THREEANDAHALF "
              "FOURANDAHALF FIVEANDAHALF AROMATIC IONIC HYDROGEN THREECENTER DATIVEONE DATIVE DATIVEL DATIVER OTHER "
              "ZERO").split()


def test_there_are_26_simple_enumerations():
    assert len(SIMPLE_ENUMERATIONS) + 1 == 26  # and SanitizeStage


@pytest.mark.parametrize("name, members", list(SIMPLE_ENUMERATIONS.items()) + [
    ("SanitizeStage", " ".join(n for n, _ in SANITIZE_STAGES))], ids=list(SIMPLE_ENUMERATIONS) + ["SanitizeStage"])
def test_simple_enumeration_members_and_codes(name, members):
    cls = getattr(q, name)
    codes = dict(SANITIZE_STAGES) if name == "SanitizeStage" else {m: k for k, m in enumerate(members.split())}
    for member in members.split():
        value = vars(cls)[member]
        assert int(value) == codes[member] and repr(value) == f"{name}.{member}"
        assert getattr(cls, member) is value
    entry = next(e for e in CLASSES["class"] if e["name"] == name)
    assert entry["enum_members"] == members.split()


def test_bond_order_names_and_codes():
    assert [(m.name, int(m)) for m in q.BondOrder] == list(zip(BOND_ORDER, range(22)))
    assert q.BondOrder.THREEANDAHALF == 9 and q.BondOrder.FIVEANDAHALF == 11


# ---- pinned classes, methods and properties -------------------------------------------------------

PINNED_MEMBERS = {
    "Molecule": "smr_vsa_10 num_3d_conformers dg_bounds_matrix enumerate_stereoisomers stereoisomer_count "
                "pattern_fingerprint topological_fingerprint topological_fingerprint_with_output maccs_fingerprint "
                "maccs_fingerprint_raw layered_fingerprint layered_fingerprint_with_output enumerate_tautomers "
                "canonical_tautomer to_xyz to_mol to_sdf to_sdf_2d to_sdf_3d molecular_hash molecular_hash_with_ranks",
    "Reaction": "num_reactant_templates num_product_templates num_agent_templates reactant_templates "
                "product_templates agent_templates reactant_template product_template agent_template "
                "with_reactant_template with_product_template with_agent_template is_initialized "
                "implicit_properties with_implicit_properties match_params with_match_params to_smirks "
                "to_smirks_with_params to_cx_smirks to_cx_smirks_with_params validate validate_with_params "
                "with_initialized with_initialized_with_params without_agents without_unmapped_reactants "
                "without_unmapped_reactants_with_params without_unmapped_products "
                "without_unmapped_products_with_params run from_smirks from_smirks_with_params from_templates",
    "StereoisomerOptions": "default try_embedding only_unassigned only_stereo_groups max_isomers random_source unique",
    "StereoisomerIterator": "next yielded_count",
    "StereoisomerRandomSource": "from_integer_seed from_random_bits",
    "UffOptimizationErrorKind": "variant requested",
    "TopologicalFingerprintOutput": "bit_info atom_bits",
    "ForceFieldError": "requested kind atom_index component actual expected",
    "MmffForceFieldError": "requested kind atom_index component actual expected",
    "UffForceFieldError": "kind requested",
    "UffOptimizationError": "kind",
    "UffParameterError": "kind",
}


@pytest.mark.parametrize("name, members", PINNED_MEMBERS.items(), ids=list(PINNED_MEMBERS))
def test_pinned_members_are_there(name, members):
    cls = getattr(q, name)
    assert [m for m in members.split() if not hasattr(cls, m)] == []


def test_the_three_stereoisomer_classes_live_in_builtins():
    for name in ("StereoisomerOptions", "StereoisomerIterator", "StereoisomerRandomSource"):
        assert getattr(q, name).__module__ == "builtins"


# ---- error variants -------------------------------------------------------------------------------

# The variants of the errors whose kinds the module's exceptions report, as the error tables pin them
# (their order is the tables' order, which the catalogue need not keep).
PINNED_VARIANTS = {
    "SmilesWriteError": "TopologyEdit CxLinkAtomOutOfRange CxLinkOrderOutOfRange CxZeroBondOutOfRange "
                        "CxTypedBondOutOfRange CxAtomPropertyAtomOutOfRange CxCoordinateAtomOutOfRange "
                        "WriterCanonicalInvariant WriterInt WriterULong WriterRings WriterLegacyStereo "
                        "WriterPotentialStereo WriterParserStereoOrder TraversalTooManyOpenRings TraversalStateIndex "
                        "WriterStereoOrder WriterPropertyKind Coordinates WriterNumeric WriterRequiredProperty "
                        "WriterPropertyList AtomProperty BondProperty MoleculeProperty PropertyKind ParserCarrier "
                        "Unsupported Syntax Atom UnclosedRing Cx UnsupportedCx UnsupportedWriter CanonicalRank "
                        "WriterValence WriterKekulize WriterProperty WriterStereo ParserSanitize "
                        "ParserRemoveHydrogens ParserStereo ParserAtropisomer WriterStereoBond "
                        "AmbiguousCoordinateSelection MissingCoordinateSelection WriterRootAtomOutOfRange Model "
                        "EmptyReplacementKey ReplacementCycle",
    "MoleculeHashError": "EmptyMolecule MissingPreparedValence CipRanks InvalidTopology RankCount",
    "AtomInvariantError": "InvalidTopology InvalidQueryState ValenceRowCount NegativeImplicitHydrogen "
                          "AtomMapOutOfRange InvariantCount InvariantOutOfRange TooManyNeighbors UnsupportedBondOrder",
    "UffOptimizationFailure": "MissingConformer Rings Optimization ConformerOptimization Evaluation",
    "ThreadCountError": "UndefinedSignedNegation ObservationIo InvalidCpuList AutomaticObservationUnavailable",
}


def catalogue_variants(name):
    entry = next((e for e in ERRORS["error"] if e["name"] == name), None)
    assert entry is not None, f"{name} is not in the error catalogue"
    return entry, [v["name"] for v in entry.get("variants", [])]


@pytest.mark.parametrize("name, variants", PINNED_VARIANTS.items(), ids=list(PINNED_VARIANTS))
def test_pinned_error_variants_are_in_the_catalogue(name, variants):
    _, present = catalogue_variants(name)
    assert sorted(present) == sorted(variants.split())


def test_every_error_with_an_exception_class_names_a_class_of_the_module():
    for entry in ERRORS["error"]:
        if "python" in entry:
            cls = vars(q).get(entry["python"])
            assert isinstance(cls, type) and issubclass(cls, BaseException), (entry["name"], entry["python"])
    assert catalogue_variants("AtomInvariantError")[0]["python"] == "CipRankError"


def test_embedded_modules_stay_registered():
    for name in ("_quillmere_error_accessors", "_persistent_error_properties"):
        assert name in sys.modules


DESCRIPTORS = (types.GetSetDescriptorType, types.MemberDescriptorType, property)


def attributes(cls):
    return {name for name, value in vars(cls).items() if isinstance(value, DESCRIPTORS) and not name.startswith("_")}


def test_what_is_an_attribute_and_what_a_method():
    # What the surprises page says: accessors of molecules, atoms, bonds, fingerprints and structures
    # are methods; the settings of parameter objects are attributes, but those of EmbedParams; the
    # fields of records such as the validation report and the topology block are attributes.
    for cls in (q.Molecule, q.Atom, q.Bond, q.Fingerprint, q.BioStructure, q.MoleculeBatch, q.EmbedParams):
        assert attributes(cls) == set(), cls.__name__
    ethanol = q.Molecule.from_smiles("CCO")
    assert callable(ethanol.atoms()[0].is_aromatic) and callable(ethanol.bonds()[0].order)
    assert callable(q.EmbedParams().random_seed)
    parameter_classes = [c for name, c in vars(q).items() if isinstance(c, type) and name.endswith("Params")]
    assert [c.__name__ for c in parameter_classes if not attributes(c)] == ["EmbedParams"]
    report = q.parse_smirks("[C][N]>>[C]").validate_with_params(q.ReactionValidationParams(silent=True))
    assert (report.num_warnings, len(report.warnings), report.num_errors) == (2, 2, 0)
    assert {"num_warnings", "num_errors", "warnings", "errors", "is_valid"} <= attributes(q.ReactionValidationReport)
    assert len(ethanol.topology().atoms) == 3 and {"atoms", "bonds"} <= attributes(q.TopologyBlock)
    assert attributes(q.ChemistryProblemReport) == {"problems"} and "authors" in attributes(q.BioMetadata)
